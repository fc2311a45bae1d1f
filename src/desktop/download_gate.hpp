#pragma once
// Whether a page's download may open a save dialog. Once the user has refused one, a page
// (or any frame in it) could bring the dialog back at once, forever; so after a refusal the
// view's downloads are dropped until the user acts in the window again.
namespace talvo::desktop {

class DownloadGate {
 public:
  enum class Decision {
    Ask,          // open the dialog
    Drop,         // drop it, and say so once
    DropQuietly,  // drop it; this run of drops has been reported
  };

  // A key press, click or touch of the user's in the window.
  void user_input() { blocked_ = false; }
  // The user cancelled a save dialog.
  void refused() {
    blocked_ = true;
    reported_ = false;
  }
  Decision next() {
    if (!blocked_) return Decision::Ask;
    if (reported_) return Decision::DropQuietly;
    reported_ = true;
    return Decision::Drop;
  }

 private:
  bool blocked_ = false;
  bool reported_ = false;
};

}  // namespace talvo::desktop
