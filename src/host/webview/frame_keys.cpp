#include "host/webview/frame_keys.hpp"

#include <cmath>
#include <string>

#include "bridge/scripts/page_scripts.hpp"
#include "desktop/frame_keys.hpp"

namespace talvo::host {
namespace {

constexpr const char* kWheelKey = "talvo-wheel-zoom";
// The world of the back and forward keys' script, apart from the page's.
constexpr const char* kHistoryKeysWorld = "talvo-history-keys";

desktop::FrameKey frame_key(guint keyval) {
  switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_F5: return desktop::FrameKey::F5;
    case GDK_KEY_r: return desktop::FrameKey::R;
    case GDK_KEY_plus:
    case GDK_KEY_KP_Add: return desktop::FrameKey::Plus;
    case GDK_KEY_equal: return desktop::FrameKey::Equal;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract: return desktop::FrameKey::Minus;
    case GDK_KEY_0:
    case GDK_KEY_KP_0: return desktop::FrameKey::Zero;
    default: return desktop::FrameKey::Other;
  }
}

desktop::KeyModifiers modifiers(GtkWidget* widget, guint state) {
  // X11 reports Super as a real modifier (usually Mod4); the keymap says which.
  auto virtual_state = static_cast<GdkModifierType>(state);
  gdk_keymap_add_virtual_modifiers(gdk_keymap_get_for_display(gtk_widget_get_display(widget)), &virtual_state);
  return {(state & GDK_CONTROL_MASK) != 0, (state & GDK_SHIFT_MASK) != 0, (state & GDK_MOD1_MASK) != 0,
          (virtual_state & GDK_SUPER_MASK) != 0};
}

void zoom(WebKitWebView* view, desktop::FrameAction action) {
  const int current = static_cast<int>(std::lround(webkit_web_view_get_zoom_level(view) * 100));
  if (auto next = desktop::zoom_after(current, action)) webkit_web_view_set_zoom_level(view, *next / 100.0);
}

bool perform(WebKitWebView* view, desktop::FrameAction action) {
  using desktop::FrameAction;
  switch (action) {
    case FrameAction::None: return false;
    case FrameAction::Reload: webkit_web_view_reload(view); break;
    case FrameAction::ReloadFromNetwork: webkit_web_view_reload_bypass_cache(view); break;
    case FrameAction::ZoomIn:
    case FrameAction::ZoomOut:
    case FrameAction::ZoomReset: zoom(view, action); break;
  }
  return true;
}

// Connected after the view's own handler. That one hands the key to the page and claims it;
// a key the page did not take comes back from the engine a second time, unclaimed, and only
// then reaches this handler.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const auto action = desktop::action_for_key(frame_key(event->keyval), modifiers(widget, event->state));
  return perform(WEBKIT_WEB_VIEW(widget), action) ? TRUE : FALSE;
}

// Before the view: the engine would scroll a page that can scroll with Ctrl held, and hand
// back only a turn it could not use, so Ctrl+wheel is the frame's and the page never gets it.
gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  double dy = 0;
  if (event->direction == GDK_SCROLL_UP) dy = -1;
  else if (event->direction == GDK_SCROLL_DOWN) dy = 1;
  else if (event->direction == GDK_SCROLL_SMOOTH) dy = event->delta_y;
  else return FALSE;
  auto* wheel = static_cast<desktop::WheelZoom*>(g_object_get_data(G_OBJECT(widget), kWheelKey));
  if (!wheel) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  for (int steps = wheel->steps_for(dy); steps != 0; steps += steps > 0 ? -1 : 1)
    zoom(view, steps > 0 ? desktop::FrameAction::ZoomIn : desktop::FrameAction::ZoomOut);
  return TRUE;
}

}  // namespace

void connect_frame_keys(WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), kWheelKey, new desktop::WheelZoom(),
                         [](gpointer p) { delete static_cast<desktop::WheelZoom*>(p); });
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  const std::string source(bridge::scripts::history_keys);
  g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kHistoryKeysWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
}

}  // namespace talvo::host
