#pragma once
// The window's own layer over the page: the content box sits inside a GtkOverlay, so that
// indicators and notices of the program (the loading indicator, the hung-page offer, download
// notices) are drawn above the web view without moving it.
//
// Usage (main thread), from a view's feature (the view's owner holds the feature, so the
// child goes with the view):
//   OverlayChild notice;
//   notice.add(GTK_WIDGET(view), widget, GTK_ALIGN_FILL, GTK_ALIGN_START);  // hidden
//   notice.show_after(std::chrono::seconds{2}, [&] { return still_wanted(); });
//   notice.hide();  notice.destroy();                  // or let the OverlayChild go
// Several children may be added; each keeps its own alignment, later ones lie above earlier.
#include <gtk/gtk.h>

#include <chrono>
#include <functional>

#include "host/window/widget_ref.hpp"

namespace talvo::host {

// Puts an overlay into `window` and `content` into that overlay (main_window.cpp only).
void install_window_overlay(GtkWindow* window, GtkWidget* content);

// The overlay of the window that holds `widget` (any widget inside it, or the window
// itself), or null when that window has none.
GtkOverlay* window_overlay_of(GtkWidget* widget);

// One widget of the program's own laid over the page: created hidden, shown now or after a
// delay, hidden, destroyed by destroy() or with this object (the view's end). The window may
// destroy it first (it closes); the pointer is null then and nothing here touches it.
class OverlayChild {
 public:
  OverlayChild() = default;
  OverlayChild(const OverlayChild&) = delete;
  OverlayChild& operator=(const OverlayChild&) = delete;
  ~OverlayChild() { destroy(); }

  // Lays `child` over the window that holds `over`, aligned as given, and hidden: neither
  // this call nor a later gtk_widget_show_all of the window shows it (no-show-all). With
  // `pass_through`, input goes on to the page beneath. False, and `child` destroyed, when
  // that window has no overlay.
  bool add(GtkWidget* over, GtkWidget* child, GtkAlign halign, GtkAlign valign, bool pass_through = false);

  GtkWidget* widget() const { return widget_.get(); }
  explicit operator bool() const { return static_cast<bool>(widget_); }

  // Shows it with everything inside it (gtk_widget_show_all would not: no-show-all).
  void show();
  // Shows it after `delay`, if `still_wanted` (when given) then says so. A later call, hide()
  // or destroy() stops the wait.
  void show_after(std::chrono::milliseconds delay, std::function<bool()> still_wanted = {});
  void hide();
  void destroy();

 private:
  static gboolean on_timer(gpointer self);
  void stop_timer();

  WidgetRef widget_;
  guint timer_ = 0;
  std::function<bool()> still_wanted_;
};

// Destroys `widget` after `delay` unless it is destroyed before (a notice that goes by itself).
void destroy_widget_after(GtkWidget* widget, std::chrono::seconds delay);

}  // namespace talvo::host
