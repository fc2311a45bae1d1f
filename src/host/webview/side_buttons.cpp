#include "host/webview/side_buttons.hpp"

#include <cmath>
#include <string>

#include "host/webview/web_view.hpp"

namespace talvo::host {

bool SideButtons::button(WebKitWebView* view, const GdkEventButton* event) {
  if (event->button != 8 && event->button != 9) return false;
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) {
    return true;  // double/triple presses of a side button: swallowed as well
  }
  GtkWidget* widget = GTK_WIDGET(view);
  const bool press = event->type == GDK_BUTTON_PRESS;
  (event->button == 8 ? b8_ : b9_) = press;

  bridge::SideButtonEvent e;
  e.press = press;
  e.dom_button = event->button == 8 ? 3 : 4;
  const guint state = event->state;
  e.buttons = ((state & GDK_BUTTON1_MASK) ? 1 : 0) | ((state & GDK_BUTTON3_MASK) ? 2 : 0) |
              ((state & GDK_BUTTON2_MASK) ? 4 : 0) | (b8_ ? 8 : 0) | (b9_ ? 16 : 0);
  e.x = static_cast<int>(std::trunc(event->x));
  e.y = static_cast<int>(std::trunc(event->y));
  int wx = 0, wy = 0;
  if (GtkWidget* top = gtk_widget_get_toplevel(widget); GTK_IS_WINDOW(top))
    gtk_window_get_position(GTK_WINDOW(top), &wx, &wy);
  e.screen_x = wx + e.x;
  e.screen_y = wy + e.y;
  guint clicks = 0;
  e.detail = gdk_event_get_click_count(reinterpret_cast<const GdkEvent*>(event), &clicks) && clicks > 0
                 ? static_cast<int>(clicks) : 1;
  e.ctrl = state & GDK_CONTROL_MASK;
  // X11 reports Super as a real modifier (usually Mod4); the keymap says which one. Only
  // Super counts: Meta shares Alt's modifier on common keymaps.
  auto virtual_state = static_cast<GdkModifierType>(state);
  gdk_keymap_add_virtual_modifiers(gdk_keymap_get_for_display(gtk_widget_get_display(widget)), &virtual_state);
  e.meta = virtual_state & GDK_SUPER_MASK;
  e.shift = state & GDK_SHIFT_MASK;
  e.alt = state & GDK_MOD1_MASK;
  evaluate_script(view, bridge::side_button_script(e));
  return true;  // consumed: no native back/forward
}

}  // namespace talvo::host
