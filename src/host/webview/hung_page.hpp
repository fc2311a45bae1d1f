#pragma once
// A page stuck in a loop: when the engine reports the page process unresponsive and it stays
// so for kHungPageGrace, a bar over the top of the view offers "The page is not responding"
// with Wait and Reload. Reload ends the page process and the page recovery loads the page
// again (page_recovery.hpp; that end does not count as a crash). Wait hides the bar; should
// the page still hang kHungPageAskAgain later, it comes back. The bar goes by itself the
// moment the page answers again.
#include <webkit2/webkit2.h>

#include <chrono>

namespace talvo::host {

inline constexpr std::chrono::seconds kHungPageGrace{2};
inline constexpr std::chrono::seconds kHungPageAskAgain{10};

// Main thread; call once the view is in its window. Lives as long as the view.
void connect_hung_page_offer(WebKitWebView* view);

}  // namespace talvo::host
