#pragma once
// The usual keys of a desktop browser on the web view: F5 / Ctrl+R reload, Shift+F5 /
// Ctrl+Shift+R reload from the network, Ctrl with plus, equal, minus or 0 and Ctrl+wheel zoom
// the view (desktop/frame_keys.hpp decides); Alt+Left / Alt+Right go back and forward through
// a script of the view's own (bridge/scripts/history_keys.js). The page sees every key first:
// only one it leaves alone (no preventDefault) does anything here. Ctrl+wheel is the one
// exception: the engine scrolls with it, so it zooms before the page sees it. The zoom
// is the view's, so it stays across pages while the program runs. Mouse buttons 8 and 9 stay
// the page's (side_buttons.hpp).
#include <webkit2/webkit2.h>

namespace talvo::host {

// Main thread; lives as long as the view.
void connect_frame_keys(WebKitWebView* view);

}  // namespace talvo::host
