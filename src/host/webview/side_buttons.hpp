#pragma once
// Mouse buttons 8 and 9 (back/forward side buttons): the engine would navigate history on
// them; instead the page gets a synthetic DOM mouse event and decides itself.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/scripts/side_button_script.hpp"

namespace talvo::host {

// Connects the press/release handlers for buttons 8 and 9 on the view.
void connect_side_buttons(WebKitWebView* view);

}  // namespace talvo::host
