#pragma once
// What the web view does when its page process ends: load the page again, show the program's
// own "stopped" page, or nothing. Pure: the caller reports the ends, the documents and the
// user's input, so the crash-loop rule is tested without an engine.
//
// A page that brings its process down would otherwise be loaded again and again, each time
// starting a new process: three ends with no input of the user's in between stop the
// reloading, however far apart they come, and the user gets a page with a button instead.
// Input (a key, a click, a scroll, a touch in the window) says someone is there and using
// the page, so the count starts afresh. That page is the program's own and tiny, yet the
// same rule guards it too: should even it keep ending (something kills every new process),
// the program stops trying rather than spin.
#include <cstddef>

namespace talvo::desktop {

enum class PageEndReason {
  Crashed,
  ExceededMemoryLimit,
  RequestedByProgram,  // the program ended the process itself
};

enum class PageEndAction {
  Nothing,      // leave the view as it is
  Reload,       // load the page the view was showing again
  ShowStopped,  // show the program's own "stopped" page
};

class PageRecoveryRule {
 public:
  static constexpr std::size_t kEndLimit = 3;

  PageEndAction on_page_end(PageEndReason reason);

  // A document was committed in the view; `stopped_page` says whether it is the program's
  // own page. Leaving that page (its button, or any other load) is the user asking for the
  // wallet again, so the count starts afresh.
  void on_document(bool stopped_page);

  // The user acted in the window: the ends before no longer count.
  void on_user_input() { ends_ = 0; }

  bool showing_stopped() const { return stopped_; }

 private:
  std::size_t ends_ = 0;  // since the last input, of the page or of the stopped page
  bool stopped_ = false;
};

}  // namespace talvo::desktop
