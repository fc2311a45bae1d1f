#pragma once
// What the web view does when its page process ends: load the page again, show the program's
// own "stopped" page, or nothing. Pure: the caller passes the clock's time, so the crash-loop
// rule is tested without an engine.
//
// A page that brings its process down as it loads would otherwise be loaded again and again,
// each time starting a new process: three ends within a minute stop the reloading, and the
// user gets a page with a button instead. That page is the program's own and tiny, yet the
// same rule guards it too: should even it keep ending (something kills every new process),
// the program stops trying rather than spin.
#include <array>
#include <chrono>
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

// The ends of the last minute, of which only the latest few are kept (memory stays fixed
// however many there are).
class RecentEnds {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kLimit = 3;
  static constexpr std::chrono::seconds kSpan{60};

  // Records an end at `now` and says whether it is the kLimit-th within kSpan (an end
  // exactly kSpan ago no longer counts).
  bool add_reaches_limit(Clock::time_point now);
  void clear() { count_ = 0; }

 private:
  std::array<Clock::time_point, kLimit> ends_{};  // oldest first
  std::size_t count_ = 0;
};

class PageRecoveryRule {
 public:
  using Clock = RecentEnds::Clock;

  PageEndAction on_page_end(PageEndReason reason, Clock::time_point now);

  // A document was committed in the view; `stopped_page` says whether it is the program's
  // own page. Leaving that page (its button, or any other load) is the user asking for the
  // wallet again, so the count starts afresh.
  void on_document(bool stopped_page);

  bool showing_stopped() const { return stopped_; }

 private:
  RecentEnds page_ends_;
  RecentEnds stopped_page_ends_;
  bool stopped_ = false;
};

}  // namespace talvo::desktop
