/*
 * Turns a window record into a GTK window and reports what happens to that window as shell events.
 * create_window settles the position first, then applies size, limits and state, puts a content
 * box under the overlay and connects the signals; the caller fills the box and then calls
 * show_window. The signal handlers share one WindowSignals, owned by the window, and hand their
 * events to its sink. export_display_to_children stands apart and needs GDK's display to be open
 * already.
 */
#include "host/window/main_window.hpp"

#include <gdk/gdkx.h>

#include <memory>
#include <optional>
#include <string>

#include "bridge/events/event_hub.hpp"
#include "desktop/window_minimum.hpp"
#include "desktop/window_placement.hpp"
#include "host/gobject_ptr.hpp"
#include "host/window/colour_scheme.hpp"
#include "host/window/window_icon_pixbuf.hpp"
#include "host/window/window_overlay.hpp"

namespace talvo::host {

namespace {

// The window's position in logical pixels: the record's own, or the centred one, which is
// computed before the GTK window exists (the monitor decides the scale factor).
std::optional<desktop::LogicalPosition> initial_position(const context::WindowRecord& r) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  std::optional<desktop::LogicalPosition> pos;
  // A position needs both halves: x = 50 without y counts as no position at all.
  if (r.x && r.y) pos = desktop::LogicalPosition{*r.x, *r.y};
  if (!r.centre) return pos;

  // The record's position, if any, only picks the monitor to centre on. GDK may report no primary
  // monitor; the record's own position, or none, is then the answer.
  GdkMonitor* monitor = pos ? gdk_display_get_monitor_at_point(display, desktop::to_int_clamped(pos->x),
                                                               desktop::to_int_clamped(pos->y))
                            : gdk_display_get_primary_monitor(display);
  if (!monitor) return pos;
  GdkRectangle wa;
  gdk_monitor_get_workarea(monitor, &wa);
  return desktop::centred_position(r, desktop::WorkArea{wa.x, wa.y, wa.width, wa.height}, gdk_monitor_get_scale_factor(monitor));
}

// The last reported geometry starts at values no real window has, so the first configure event
// reports both a move and a resize.
struct WindowSignals {
  WindowEventSink sink;
  int last_x = INT32_MIN, last_y = INT32_MIN, last_w = -1, last_h = -1;
};

// One configure event carries position and size together; comparing with the last values splits
// them. Going from 800x600 to 900x600 at the same place sends one resize and no move. FALSE lets
// GTK's own handler run, which lays the window out at its new size.
gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* s = static_cast<WindowSignals*>(data);
  if (e->x != s->last_x || e->y != s->last_y) {
    s->last_x = e->x;
    s->last_y = e->y;
    s->sink(bridge::shell_events::kMove, support::json::Object{{"x", e->x}, {"y", e->y}});
  }
  if (e->width != s->last_w || e->height != s->last_h) {
    s->last_w = e->width;
    s->last_h = e->height;
    s->sink(bridge::shell_events::kResize, support::json::Object{{"width", e->width}, {"height", e->height}});
  }
  return FALSE;
}

// changed_mask tells which states flipped and new_window_state their new values, so a change of
// another state does not repeat the focus event. The size sent on maximizing or restoring is not
// stored in last_w and last_h: a configure event with a new size still sends its own resize.
gboolean on_window_state(GtkWidget* w, GdkEventWindowState* e, gpointer data) {
  auto* s = static_cast<WindowSignals*>(data);
  if (e->changed_mask & GDK_WINDOW_STATE_FOCUSED)
    s->sink((e->new_window_state & GDK_WINDOW_STATE_FOCUSED) ? bridge::shell_events::kFocus : bridge::shell_events::kBlur, nullptr);
  if (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    s->sink(bridge::shell_events::kResize, support::json::Object{{"width", width}, {"height", height}});
  }
  return FALSE;
}

// GTK's sizes are logical, the size in this payload is multiplied by the scale: 800x600 at scale 2
// is sent as 1600x1200.
void on_scale(GObject* obj, GParamSpec*, gpointer data) {
  auto* s = static_cast<WindowSignals*>(data);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(obj), &width, &height);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(obj));
  s->sink(bridge::shell_events::kScaleChange,
          support::json::Object{{"scaleFactor", scale},
                                {"size", support::json::Object{{"width", width * scale}, {"height", height * scale}}}});
}

// The sink returns nothing, so a listener hears of the close but cannot hold it back.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowSignals*>(data)->sink(bridge::shell_events::kCloseRequested, nullptr);
  return FALSE;  // let the window close
}

// The WindowSignals is still alive here: object data is freed when the window is finalized, which
// comes after "destroy".
void on_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<WindowSignals*>(data);
  s->sink(bridge::shell_events::kDestroyed, nullptr);
}

// Holds the window weakly: it may be destroyed before the idle source runs.
gboolean maximize_later(gpointer data) {
  // g_weak_ref_get returns a new strong reference or null, so the window cannot be freed during
  // the maximize call.
  auto window = GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(g_weak_ref_get(static_cast<GWeakRef*>(data))));
  if (window) gtk_window_maximize(window.get());
  return G_SOURCE_REMOVE;
}

// GLib calls this when the idle source is removed, whether it ran or not. The weak ref must be
// cleared before its memory goes, because GObject keeps its address.
void free_weak_ref(gpointer data) {
  auto* ref = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(ref);
  delete ref;
}

}  // namespace

// Call it before the first page process starts, since a child copies the environment at its start.
// On other displays than X11 the environment stays as it was.
void export_display_to_children() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  if (const char* name = gdk_display_get_name(display)) g_setenv("DISPLAY", name, TRUE);
}

WindowParts create_window(GtkApplication* app, const context::WindowRecord& r, const context::WindowIcon& icon,
                          WindowEventSink events) {
  std::optional<desktop::LogicalPosition> position = initial_position(r);

  GtkWidget* widget = gtk_application_window_new(app);
  GtkWindow* window = GTK_WINDOW(widget);
  g_object_set(widget, "accept-focus", r.focused && r.focusable, nullptr);

  // Without an X11 server to draw decorations (Wayland), the window draws its own title bar.
  GdkDisplay* display = gtk_widget_get_display(widget);
  GtkWidget* title_bar = nullptr;
  if (!GDK_IS_X11_DISPLAY(display)) {
    GtkWidget* bar = gtk_header_bar_new();
    g_object_set(bar, "show-close-button", TRUE, "decoration-layout", "menu:minimize,maximize,close", nullptr);
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), r.title.c_str());
    title_bar = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(title_bar), bar);
    gtk_window_set_titlebar(window, title_bar);
  }

  gtk_window_set_default_size(window, 1, 1);
  // A size set by resize before the first show takes precedence over the 1 by 1 default.
  gtk_window_resize(window, desktop::to_int_clamped(r.width), desktop::to_int_clamped(r.height));

  gtk_window_set_resizable(window, r.resizable);
  if (r.maximized) {
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, window);
    // The main loop runs this after create_window has returned; the source owns the weak ref and
    // frees it through free_weak_ref.
    g_idle_add_full(100, maximize_later, ref, free_weak_ref);
  }
  gtk_window_set_deletable(window, r.closable);

  GdkGeometry hints{};
  int mask = 0;
  // One side may be limited alone, but GTK takes both together, so the other gets a value that
  // does not restrict it: a minimum width of 400 gives 400x0, a maximum width of 1200 gives
  // 1200x32767.
  if (r.min_width || r.min_height) {
    hints.min_width = r.min_width ? desktop::to_int_clamped(*r.min_width) : 0;
    hints.min_height = r.min_height ? desktop::to_int_clamped(*r.min_height) : 0;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (r.max_width || r.max_height) {
    hints.max_width = r.max_width ? desktop::to_int_clamped(*r.max_width) : G_MAXINT16;
    hints.max_height = r.max_height ? desktop::to_int_clamped(*r.max_height) : G_MAXINT16;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));

  if (position) gtk_window_move(window, desktop::to_int_clamped(position->x), desktop::to_int_clamped(position->y));
  // The visual must be chosen before the window is realized. Without an RGBA visual the window
  // keeps its default one; app-paintable stops GTK from drawing the background itself.
  if (r.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
      gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  }

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  install_window_overlay(window, content);  // the program's own notices lie over the page
  if (title_bar && (r.min_width || r.min_height)) {
    // Under a title bar of its own the hints above would let the visible window shrink by
    // its shadow margins (see window_minimum.hpp); the content's minimum holds the whole
    // window, bar included, to the record's. A hidden bar measures 0, so it is shown first.
    gtk_widget_show_all(title_bar);
    int bar_height = 0;
    gtk_widget_get_preferred_height(title_bar, &bar_height, nullptr);
    const desktop::SizeRequest minimum = desktop::content_minimum_below_title_bar(r, bar_height);
    gtk_widget_set_size_request(content, minimum.width, minimum.height);
  }

  gtk_window_set_title(window, r.title.c_str());
  // GTK remembers these requests while the window is unmapped and passes them to the window
  // manager when it is shown.
  if (r.fullscreen) gtk_window_fullscreen(window);
  gtk_window_set_decorated(window, r.decorations);
  gtk_window_set_keep_above(window, r.always_on_top);
  gtk_window_set_keep_below(window, r.always_on_bottom);
  if (r.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, r.skip_taskbar);

  follow_colour_scheme();

  // An empty sink connects nothing, so the handlers can call theirs without a check. The window's
  // object data owns s; the handlers only borrow it.
  if (events) {
    auto* s = new WindowSignals{std::move(events)};
    g_object_set_data_full(G_OBJECT(widget), "talvo-window-signals", s,
                           [](gpointer p) { delete static_cast<WindowSignals*>(p); });
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), s);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), s);
    g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale), s);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), s);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), s);
  }

  apply_default_window_icon(window, icon);
  return {window, content};
}

// Overlay children added through OverlayChild stay hidden even here, because they are marked
// no-show-all.
void show_window(GtkWindow* window, const context::WindowRecord& r) {
  if (r.visible)
    gtk_widget_show_all(GTK_WIDGET(window));
  else
    gtk_widget_hide(GTK_WIDGET(window));
}

}  // namespace talvo::host
