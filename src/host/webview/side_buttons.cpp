#include "host/webview/side_buttons.hpp"

#include <cmath>
#include <string>

#include "host/webview/web_view.hpp"

namespace talvo::host {
namespace {

// Which of the two side buttons are held, per web view.
struct HeldSideButtons {
  bool b8 = false, b9 = false;
};
constexpr const char* kHeldKey = "talvo-side-buttons";
constexpr guint kEventMask = 0x120;  // button-press and button-1-motion

gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->button != 8 && event->button != 9) return FALSE;
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) {
    return TRUE;  // double/triple presses of a side button: swallowed as well
  }
  auto* held = static_cast<HeldSideButtons*>(g_object_get_data(G_OBJECT(widget), kHeldKey));
  if (!held) return FALSE;
  const bool press = event->type == GDK_BUTTON_PRESS;
  (event->button == 8 ? held->b8 : held->b9) = press;

  bridge::SideButtonEvent e;
  e.press = press;
  e.dom_button = event->button == 8 ? 3 : 4;
  const guint state = event->state;
  e.buttons = ((state & GDK_BUTTON1_MASK) ? 1 : 0) | ((state & GDK_BUTTON3_MASK) ? 2 : 0) |
              ((state & GDK_BUTTON2_MASK) ? 4 : 0) | (held->b8 ? 8 : 0) | (held->b9 ? 16 : 0);
  e.x = static_cast<int>(std::trunc(event->x));
  e.y = static_cast<int>(std::trunc(event->y));
  int wx = 0, wy = 0;
  if (GtkWidget* top = gtk_widget_get_toplevel(widget); GTK_IS_WINDOW(top))
    gtk_window_get_position(GTK_WINDOW(top), &wx, &wy);
  e.screen_x = wx + e.x;
  e.screen_y = wy + e.y;
  guint clicks = 0;
  e.detail = gdk_event_get_click_count(reinterpret_cast<GdkEvent*>(event), &clicks) && clicks > 0
                 ? static_cast<int>(clicks) : 1;
  e.ctrl = state & GDK_CONTROL_MASK;
  // X11 reports Super as a real modifier (usually Mod4); the keymap says which one. Only
  // Super counts: Meta shares Alt's modifier on common keymaps.
  auto virtual_state = static_cast<GdkModifierType>(state);
  gdk_keymap_add_virtual_modifiers(gdk_keymap_get_for_display(gtk_widget_get_display(widget)), &virtual_state);
  e.meta = virtual_state & GDK_SUPER_MASK;
  e.shift = state & GDK_SHIFT_MASK;
  e.alt = state & GDK_MOD1_MASK;
  evaluate_script(WEBKIT_WEB_VIEW(widget), bridge::side_button_script(e));
  return TRUE;  // consumed: no native back/forward
}

}  // namespace

void connect_side_buttons(WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), kHeldKey, new HeldSideButtons(),
                         [](gpointer p) { delete static_cast<HeldSideButtons*>(p); });
  gtk_widget_add_events(GTK_WIDGET(view), kEventMask);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
}

}  // namespace talvo::host
