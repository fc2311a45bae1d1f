#pragma once
// While the view's first page loads, the window shows something of its own instead of a
// blank white view: after kLoadingIndicatorDelay without the page, the product name and a
// spinner on the window's background colour, laid over the view (window_overlay.hpp). It goes
// the moment the engine has the page's first document to draw (or a load error's page, or the
// page process ended), and never comes back for later pages.
#include <webkit2/webkit2.h>

#include <chrono>

#include "host/window/window_overlay.hpp"

namespace talvo::host {

inline constexpr std::chrono::milliseconds kLoadingIndicatorDelay{300};

// One per view, held by the view's owner (webview/view_owner.hpp), which tells it when the
// first page is there. Main thread.
class LoadingIndicator {
 public:
  // Once the view is in its window, before its first load commits.
  void place(WebKitWebView* view);
  // The first document committed, a load failed or the page process ended: gone for good.
  void finish() { widget_.destroy(); }

 private:
  OverlayChild widget_;
};

}  // namespace talvo::host
