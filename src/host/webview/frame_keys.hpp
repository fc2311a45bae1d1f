#pragma once
// The usual keys of a desktop browser on the web view: F5 / Ctrl+R reload, Shift+F5 /
// Ctrl+Shift+R reload from the network, Ctrl with plus, equal, minus or 0 and Ctrl+wheel zoom
// the view (desktop/frame_keys.hpp decides); Alt+Left / Alt+Right go back and forward through
// a script of the view's own (bridge/scripts/history_keys.js); Ctrl+Q and Ctrl+W close the
// window as its close button does (and so end the program); Ctrl+P opens the engine's print
// dialog for the page. The page sees every key first:
// only one it leaves alone (no preventDefault) does anything here. Ctrl+wheel is the one
// exception: the engine scrolls with it, so it zooms before the page sees it. The zoom the
// user chose is kept per site (zoom_memory.hpp) and each document of a web site gets its
// site's level (100 % without one) as it loads; Ctrl+0 forgets the site's level. A view
// without a data directory keeps nothing: its zoom is the view's, across pages. Mouse buttons 8 and 9 stay
// the page's (side_buttons.hpp).
// These keys are the frame's own, native and the same for every page. The window record's
// zoom hotkeys (bridge/groups/zoom_hotkeys) are another thing: a page script of the bridge,
// injected only where the record turns them on (the main window's does not), that asks the
// webview command group to zoom, which this program's capability table refuses.
#include <webkit2/webkit2.h>

#include <functional>

#include "desktop/frame_keys.hpp"
#include "host/webview/zoom_memory.hpp"

namespace talvo::host {

// One per view, held by the view's owner (view_owner.hpp). Main thread.
class FrameKeys {
 public:
  // Adds the back and forward keys' script to the view's content manager. `memory` keeps
  // the levels the user chooses (null: none are kept); `reload_asked` hears of a reload key
  // before the reload starts.
  FrameKeys(WebKitWebView* view, ZoomMemory* memory, std::function<void()> reload_asked);

  // A load started or committed: the view's address is the coming document's, which gets
  // its site's kept level. (At the start, so the page lays out at it; at the commit again,
  // for an address redirects led to.)
  void document_coming(WebKitWebView* view);
  // The view is going: a level not yet written is written now.
  void end();

  // "key-press-event", connected after the view's own handler. That one hands the key to
  // the page and claims it; a key the page did not take comes back from the engine a second
  // time, unclaimed, and only then reaches this. True: the key was the frame's.
  bool key_pressed(WebKitWebView* view, const GdkEventKey* event);
  // "scroll-event", before the view. True: Ctrl+wheel, taken for the zoom.
  bool scrolled(WebKitWebView* view, const GdkEventScroll* event);

 private:
  bool perform(WebKitWebView* view, desktop::FrameAction action);
  void zoom(WebKitWebView* view, desktop::FrameAction action);

  desktop::WheelZoom wheel_;
  ZoomMemory* memory_;
  std::function<void()> reload_asked_;
};

}  // namespace talvo::host
