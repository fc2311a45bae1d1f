#pragma once
// While the view's first page loads, the window shows something of its own instead of a
// blank white view: after kLoadingIndicatorDelay without the page, the product name and a
// spinner on the window's background colour, laid over the view (window_overlay.hpp). It goes
// the moment the engine has the page's first document to draw (or a load error's page, or the
// page process ended), and never comes back for later pages.
#include <webkit2/webkit2.h>

#include <chrono>

namespace talvo::host {

inline constexpr std::chrono::milliseconds kLoadingIndicatorDelay{300};

// Main thread; call once the view is in its window, before its first load commits.
void show_loading_indicator_until_first_page(WebKitWebView* view);

}  // namespace talvo::host
