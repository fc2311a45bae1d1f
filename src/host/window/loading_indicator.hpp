#pragma once
// The window shows that a page is coming, so a slow server never looks like a dead window.
//
// While the view's first page loads: after kLoadingIndicatorDelay without the page, the
// product name and a spinner on the window's background colour, laid over the view
// (window_overlay.hpp) instead of a blank white view. It goes the moment the engine has the
// page's first document to draw (or a load error's page, or the page process ended), and
// never comes back.
//
// Later, for a load the user asked for (a reload key, the hung-page offer's Reload, a link
// or history step the page took on the user's gesture): after kLoadingIndicatorDelay
// without the new document, a slim progress line over the top of the page, the old page
// still visible and usable beneath it. It goes at the commit or the failure of that load,
// or when the page process ends. Loads the page starts by itself show nothing.
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>

#include "host/window/window_overlay.hpp"

namespace talvo::host {

inline constexpr std::chrono::milliseconds kLoadingIndicatorDelay{300};
// A load that starts this long after the user asked is not the one asked for.
inline constexpr std::chrono::milliseconds kUserAskedLoadWithin{2000};

// One per view, held by the view's owner (webview/view_owner.hpp), which tells it of the
// view's loads. Main thread.
class LoadingIndicator {
 public:
  // Once the view is in its window, before its first load commits.
  void place(WebKitWebView* view);
  // The user asked for a load; the next one to start within kUserAskedLoadWithin is it.
  void user_asked();
  // A load of the view's main frame started.
  void load_started();
  // The engine's estimate of the load's progress changed.
  void progress_changed();
  // A document committed, a load failed or the page process ended.
  void load_ended();
  // The view is going.
  void end();

 private:
  OverlayChild first_page_;
  OverlayChild line_;
  WebKitWebView* view_ = nullptr;  // the owner is the view's: it never outlives it
  std::optional<std::chrono::steady_clock::time_point> asked_;
};

}  // namespace talvo::host
