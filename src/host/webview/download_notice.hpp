#pragma once
// A download's outcome as a notice in the window, over the top of the page: "Saved <name> to
// <folder>" with a button that opens the folder through the desktop, or "Could not save
// <name>: <reason>". Not modal; it closes by itself after some seconds, or by its close
// button. Each download gets its own; the three latest are kept.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace talvo::host {

struct DownloadNotice {
  std::string text;                   // already translated
  bool failed = false;
  std::optional<std::string> folder;  // offered as "Open Folder"
};

// Shown in the window that holds `view` (main thread), in its overlay (window_overlay.hpp);
// nothing is shown in a window without one.
void show_download_notice(WebKitWebView* view, const DownloadNotice& notice);

}  // namespace talvo::host
