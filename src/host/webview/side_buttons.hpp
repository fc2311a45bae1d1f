#pragma once
// Mouse buttons 8 and 9 (back/forward side buttons): the engine would navigate history on
// them; instead the page gets a synthetic DOM mouse event and decides itself.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/scripts/side_button_script.hpp"

namespace talvo::host {

// One per view, held by the view's owner (view_owner.hpp), which adds the events the view
// must deliver (kSideButtonEvents). Main thread.
class SideButtons {
 public:
  // "button-press-event" and "button-release-event". True for buttons 8 and 9: consumed,
  // the page has its synthetic event instead.
  bool button(WebKitWebView* view, const GdkEventButton* event);

 private:
  bool b8_ = false, b9_ = false;  // which of the two are held
};

inline constexpr guint kSideButtonEvents = 0x120;  // button-press and button-1-motion

}  // namespace talvo::host
