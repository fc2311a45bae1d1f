/*
 * Places a GtkOverlay between a window and its content and records it on the window, so that other
 * code can find it from a widget inside. Installation must come before additions.
 */
#include "host/window/window_overlay.hpp"

namespace talvo::host {
namespace {
constexpr const char* kOverlayKey = "talvo-window-overlay";
}  // namespace

void install_window_overlay(GtkWindow* window, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  // The window owns the overlay; the pointer lives exactly as long as that.
  g_object_set_data(G_OBJECT(window), kOverlayKey, overlay);
}

GtkOverlay* window_overlay_of(GtkWidget* widget) {
  if (!widget) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  // For a widget not yet in a window, GTK returns its topmost ancestor, which need not be a
  // window.
  if (!top || !gtk_widget_is_toplevel(top)) return nullptr;
  return static_cast<GtkOverlay*>(g_object_get_data(G_OBJECT(top), kOverlayKey));
}

bool add_window_overlay(GtkWidget* widget, GtkWidget* child, GtkAlign halign, GtkAlign valign) {
  GtkOverlay* overlay = window_overlay_of(widget);
  if (!overlay) return false;
  gtk_widget_set_halign(child, halign);
  gtk_widget_set_valign(child, valign);
  gtk_widget_set_no_show_all(child, TRUE);
  gtk_overlay_add_overlay(overlay, child);
  return true;
}

void show_window_overlay(GtkWidget* child) {
  gtk_widget_set_no_show_all(child, FALSE);
  gtk_widget_show_all(child);
  // Set again so that, once the child is hidden, a show_all of the window does not bring it back.
  gtk_widget_set_no_show_all(child, TRUE);
}

}  // namespace talvo::host
