#include "host/webview/frame_keys.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "bridge/scripts/page_scripts.hpp"
#include "desktop/frame_keys.hpp"

namespace talvo::host {
namespace {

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
    case GDK_KEY_q: return desktop::FrameKey::Q;
    case GDK_KEY_w: return desktop::FrameKey::W;
    case GDK_KEY_p: return desktop::FrameKey::P;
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

int zoom_percent(WebKitWebView* view) {
  return static_cast<int>(std::lround(webkit_web_view_get_zoom_level(view) * 100));
}

std::optional<std::string> site_of(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  return uri ? desktop::zoom_origin_of(uri) : std::nullopt;
}

// As the window manager's close button does: the window's delete event (GTK sends it from an
// idle, so the view outlives this key's handler), and the program ends as with that button.
void close_window(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) gtk_window_close(GTK_WINDOW(top));
}

// The engine's print dialog runs a main loop of its own until it closes; it starts from an
// idle rather than inside the key's handler, and only if the view is still there by then.
void print_later(WebKitWebView* view) {
  auto* weak = g_new0(GWeakRef, 1);
  g_weak_ref_init(weak, view);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer data) -> gboolean {
    auto* held = static_cast<WebKitWebView*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
    if (!held) return G_SOURCE_REMOVE;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(held));
    g_autoptr(WebKitPrintOperation) operation = webkit_print_operation_new(held);
    webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
    g_object_unref(held);
    return G_SOURCE_REMOVE;
  }, weak, [](gpointer data) {
    g_weak_ref_clear(static_cast<GWeakRef*>(data));
    g_free(data);
  });
}

}  // namespace

// The user's zoom: the only thing that changes the kept levels.
void FrameKeys::zoom(WebKitWebView* view, desktop::FrameAction action) {
  const auto next = desktop::zoom_after(zoom_percent(view), action);
  if (!next) return;
  webkit_web_view_set_zoom_level(view, *next / 100.0);
  if (!memory_) return;
  if (const auto site = site_of(view)) {
    if (action == desktop::FrameAction::ZoomReset)
      memory_->forget(*site);
    else
      memory_->chose(*site, *next);
  }
}

bool FrameKeys::perform(WebKitWebView* view, desktop::FrameAction action) {
  using desktop::FrameAction;
  switch (action) {
    case FrameAction::None: return false;
    case FrameAction::Reload:
      if (reload_asked_) reload_asked_();
      webkit_web_view_reload(view);
      break;
    case FrameAction::ReloadFromNetwork:
      if (reload_asked_) reload_asked_();
      webkit_web_view_reload_bypass_cache(view);
      break;
    case FrameAction::ZoomIn:
    case FrameAction::ZoomOut:
    case FrameAction::ZoomReset: zoom(view, action); break;
    case FrameAction::Close: close_window(view); break;
    case FrameAction::Print: print_later(view); break;
  }
  return true;
}

FrameKeys::FrameKeys(WebKitWebView* view, ZoomMemory* memory, std::function<void()> reload_asked)
    : memory_(memory), reload_asked_(std::move(reload_asked)) {
  const std::string source(bridge::scripts::history_keys);
  g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kHistoryKeysWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
}

void FrameKeys::document_coming(WebKitWebView* view) {
  if (!memory_) return;
  const auto site = site_of(view);
  if (!site) return;  // the program's own pages and the like keep the view's zoom
  const int level = memory_->level_for(*site).value_or(desktop::kZoomDefault);
  if (level != zoom_percent(view)) webkit_web_view_set_zoom_level(view, level / 100.0);
}

void FrameKeys::end() {
  if (memory_) memory_->flush();
}

bool FrameKeys::key_pressed(WebKitWebView* view, const GdkEventKey* event) {
  const auto action = desktop::action_for_key(frame_key(event->keyval), modifiers(GTK_WIDGET(view), event->state));
  return perform(view, action);
}

// Before the view: the engine would scroll a page that can scroll with Ctrl held, and hand
// back only a turn it could not use, so Ctrl+wheel is the frame's and the page never gets it.
bool FrameKeys::scrolled(WebKitWebView* view, const GdkEventScroll* event) {
  if (!(event->state & GDK_CONTROL_MASK)) return false;
  double dy = 0;
  if (event->direction == GDK_SCROLL_UP) dy = -1;
  else if (event->direction == GDK_SCROLL_DOWN) dy = 1;
  else if (event->direction == GDK_SCROLL_SMOOTH) dy = event->delta_y;
  else return false;
  for (int steps = wheel_.steps_for(dy); steps != 0; steps += steps > 0 ? -1 : 1)
    zoom(view, steps > 0 ? desktop::FrameAction::ZoomIn : desktop::FrameAction::ZoomOut);
  return true;
}

}  // namespace talvo::host
