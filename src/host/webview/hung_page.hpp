#pragma once
// A page stuck in a loop: when the engine reports the page process unresponsive and it stays
// so for kHungPageGrace, a bar over the top of the view offers "The page is not responding"
// with Wait and Reload. Reload ends the page process and the page recovery loads the page
// again (page_recovery.hpp; that end does not count as a crash). Wait hides the bar; should
// the page still hang kHungPageAskAgain later, it comes back. The bar goes by itself the
// moment the page answers again.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>

#include "host/window/window_overlay.hpp"

namespace talvo::host {

inline constexpr std::chrono::seconds kHungPageGrace{2};
inline constexpr std::chrono::seconds kHungPageAskAgain{10};

// One per view, held by the view's owner (view_owner.hpp), which passes it the engine's
// reports. Main thread.
class HungPageOffer {
 public:
  // `reload` ends the page and loads it again (the owner's page recovery).
  explicit HungPageOffer(std::function<void()> reload) : reload_(std::move(reload)) {}

  // Once the view is in its window.
  void place(WebKitWebView* view);
  // The engine's "is-web-process-responsive" changed.
  void responsiveness_changed();
  // The page process ended: whatever comes next is a new page.
  void process_ended() { bar_.hide(); }
  // The view is going: the bar goes with it.
  void end() { bar_.destroy(); }

 private:
  static void on_response(GtkInfoBar*, gint response, gpointer self);
  void offer_after(std::chrono::seconds delay);

  std::function<void()> reload_;
  WebKitWebView* view_ = nullptr;  // the owner is the view's: it never outlives it
  OverlayChild bar_;
};

}  // namespace talvo::host
