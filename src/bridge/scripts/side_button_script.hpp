#pragma once
// Mouse buttons 8 and 9 as the page sees them: a synthetic DOM mouse event at the element
// under the pointer, so the page decides what back/forward means.
#include <string>

namespace talvo::bridge {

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

}  // namespace talvo::bridge
