#pragma once
// The window's own layer over the page: the content box sits inside a GtkOverlay, so that
// indicators and notices of the program (the loading indicator, the hung-page offer, download
// notices) are drawn above the web view without moving it.
//
// Usage (main thread):
//   GtkWidget* notice = ...;                       // hidden until the caller shows it
//   add_window_overlay(GTK_WIDGET(view), notice, GTK_ALIGN_FILL, GTK_ALIGN_START);
//   show_window_overlay(notice);                   // later; gtk_widget_hide(notice) hides it
// Several widgets may be added; each keeps its own alignment, later ones lie above earlier.
#include <gtk/gtk.h>

namespace talvo::host {

// Puts an overlay into `window` and `content` into that overlay (main_window.cpp only).
void install_window_overlay(GtkWindow* window, GtkWidget* content);

// The overlay of the window that holds `widget` (any widget inside it, or the window
// itself), or null when that window has none.
GtkOverlay* window_overlay_of(GtkWidget* widget);

// Lays `child` over the window that holds `widget`, aligned as given. The child is not shown
// by this call, nor by a later gtk_widget_show_all of the window (it has no-show-all set), so
// the caller decides when it appears. Returns false (and takes no reference) when the
// window has no overlay.
bool add_window_overlay(GtkWidget* widget, GtkWidget* child, GtkAlign halign, GtkAlign valign);

// Shows a child added above, with everything inside it (gtk_widget_show_all would not: the
// child has no-show-all set).
void show_window_overlay(GtkWidget* child);

}  // namespace talvo::host
