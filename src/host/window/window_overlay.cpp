/*
 * Lays the program's widgets over a window's content. install_window_overlay puts a GtkOverlay
 * between the two and records it on the window, where window_overlay_of finds it again; this must
 * come before OverlayChild::add. An added child starts hidden, and show, show_after, hide and
 * destroy each cancel a pending wait first, so one child has at most one timer.
 */
#include "host/window/window_overlay.hpp"

#include <utility>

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
  // For a widget not yet in a window, gtk_widget_get_toplevel returns its topmost ancestor, which
  // need not be a window.
  if (!top || !gtk_widget_is_toplevel(top)) return nullptr;
  return static_cast<GtkOverlay*>(g_object_get_data(G_OBJECT(top), kOverlayKey));
}

bool OverlayChild::add(GtkWidget* over, GtkWidget* child, GtkAlign halign, GtkAlign valign, bool pass_through) {
  destroy();
  GtkOverlay* overlay = window_overlay_of(over);
  if (!overlay) {
    gtk_widget_destroy(child);
    return false;
  }
  gtk_widget_set_halign(child, halign);
  gtk_widget_set_valign(child, valign);
  gtk_widget_set_no_show_all(child, TRUE);
  gtk_overlay_add_overlay(overlay, child);
  if (pass_through) gtk_overlay_set_overlay_pass_through(overlay, child, TRUE);
  widget_.reset(child);
  return true;
}

void OverlayChild::show() {
  stop_timer();
  GtkWidget* child = widget_.get();
  if (!child) return;
  // The flag is lifted just for this call, then set again so that a show_all of the window cannot
  // reveal the child after a hide.
  gtk_widget_set_no_show_all(child, FALSE);
  gtk_widget_show_all(child);
  gtk_widget_set_no_show_all(child, TRUE);
}

void OverlayChild::show_after(std::chrono::milliseconds delay, std::function<bool()> still_wanted) {
  stop_timer();
  if (!widget_) return;
  still_wanted_ = std::move(still_wanted);
  timer_ = g_timeout_add(static_cast<guint>(delay.count()), on_timer, this);
}

gboolean OverlayChild::on_timer(gpointer self) {
  auto* child = static_cast<OverlayChild*>(self);
  // The source is already running and ends by its return value, so its id is cleared before show()
  // could remove it. The callback is moved to a local, so it survives a hide() or show_after()
  // that it makes itself.
  child->timer_ = 0;
  const auto still_wanted = std::exchange(child->still_wanted_, {});
  if (!still_wanted || still_wanted()) child->show();
  return G_SOURCE_REMOVE;
}

void OverlayChild::hide() {
  stop_timer();
  if (GtkWidget* child = widget_.get()) gtk_widget_hide(child);
}

void OverlayChild::destroy() {
  stop_timer();
  GtkWidget* child = widget_.get();
  // The watch ends first, so destroying the child does not call back into the ref.
  widget_.reset();
  if (child) gtk_widget_destroy(child);
}

void OverlayChild::stop_timer() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
  still_wanted_ = {};
}

void destroy_widget_after(GtkWidget* widget, std::chrono::seconds delay) {
  // The timer is the widget's: a widget destroyed first takes its timer along.
  struct Timer {
    GtkWidget* widget;
    guint id;
  };
  auto* timer = new Timer{widget, 0};
  timer->id = g_timeout_add_seconds(static_cast<guint>(delay.count()), [](gpointer data) -> gboolean {
    auto* t = static_cast<Timer*>(data);
    // A zero id tells the "destroy" handler not to remove the source that is running now.
    t->id = 0;
    gtk_widget_destroy(t->widget);  // frees t with the handler below
    return G_SOURCE_REMOVE;
  }, timer);
  g_signal_connect_data(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
    auto* t = static_cast<Timer*>(data);
    if (t->id) g_source_remove(t->id);
    t->id = 0;
  }), timer, [](gpointer data, GClosure*) { delete static_cast<Timer*>(data); }, GConnectFlags(0));
}

}  // namespace talvo::host
