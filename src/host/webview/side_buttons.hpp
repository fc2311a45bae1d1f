#pragma once
// Mouse buttons 8 and 9 (back/forward side buttons): the engine would navigate history on
// them; instead the page gets a synthetic DOM mouse event and decides itself.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace talvo::host {

struct SideButtonEvent {
  bool press = true;    // mousedown / mouseup
  int dom_button = 3;   // 3 for mouse button 8, 4 for mouse button 9
  int buttons = 0;      // held-buttons mask as DOM reports it
  int x = 0, y = 0;     // within the web view, truncated
  int screen_x = 0, screen_y = 0;
  int detail = 1;       // click count
  bool ctrl = false, meta = false, shift = false, alt = false;
};

// The page script dispatching `e` at the element under the pointer.
std::string side_button_script(const SideButtonEvent& e);

// Connects the press/release handlers for buttons 8 and 9 on the view.
void connect_side_buttons(WebKitWebView* view);

}  // namespace talvo::host
