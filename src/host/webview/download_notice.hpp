#pragma once
// A download's outcome as a notice in the window, over the top of the page: "Saved <name> to
// <folder>" with a button that opens the folder through the desktop, or "Could not save
// <name>: <reason>". Not modal; it closes by itself after some seconds, or by its close
// button. Each download gets its own; the three latest are kept.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "host/window/window_overlay.hpp"

namespace talvo::host {

struct DownloadNotice {
  std::string text;                   // already translated
  bool failed = false;
  std::optional<std::string> folder;  // offered as "Open Folder"
};

// The column of a view's notices over the top of the page, laid there with the first one;
// one per view (downloads.hpp: ViewDownloads), gone with the view. Main thread.
class DownloadNotices {
 public:
  // Shown in the window that holds `view`, in its overlay (window_overlay.hpp); nothing is
  // shown in a window without one.
  void show(WebKitWebView* view, const DownloadNotice& notice);
  // The view is going: its notices go with it.
  void end() { area_.destroy(); }

 private:
  OverlayChild area_;
};

}  // namespace talvo::host
