/*
 * Turns GTK's drag signals on a web view into reports for one callback. The drag data decides
 * whether a drag counts: until it has yielded a path, motion and leave report nothing and a drop
 * is left to the page. The state hangs on the widget under a key, where the handlers look it up. A
 * leave waits in an idle callback, so a drop right behind it can cancel it and still find the
 * paths.
 */
#include "host/webview/drag_drop.hpp"


namespace talvo::host {
namespace {

struct DragState {
  std::function<void(const bridge::DragEvent&)> report;
  std::vector<std::string> paths;
  bool entered = false;
  guint pending_leave = 0;  // idle source of a leave that a drop may still cancel
};
constexpr const char* kStateKey = "talvo-drag-state";

DragState* state_of(GtkWidget* w) {
  return static_cast<DragState*>(g_object_get_data(G_OBJECT(w), kStateKey));
}

void send(DragState* s, bridge::DragEventKind kind, int x, int y) {
  if (!s->report) return;
  bridge::DragEvent e;
  e.kind = kind;
  if (kind != bridge::DragEventKind::Leave) e.paths = s->paths;
  e.x = x;
  e.y = y;
  s->report(e);
}

void reset(DragState* s) {
  s->paths.clear();
  s->entered = false;
}

void on_data_received(GtkWidget* w, GdkDragContext*, gint x, gint y, GtkSelectionData* data,
                      guint, guint, gpointer) {
  DragState* s = state_of(w);
  // The entered flag stays set until a drop or leave resets it, so more data for the same drag
  // cannot report Enter twice.
  if (!s || s->entered) return;
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  std::vector<std::string_view> list;
  for (gchar** u = uris; *u; ++u) list.emplace_back(*u);
  s->paths = bridge::paths_from_uris(list);
  // With no path, entered stays false and on_drop later passes the drag on.
  if (s->paths.empty()) return;
  s->entered = true;
  send(s, bridge::DragEventKind::Enter, x, y);
}

gboolean on_motion(GtkWidget* w, GdkDragContext*, gint x, gint y, guint, gpointer) {
  DragState* s = state_of(w);
  if (s && s->entered) send(s, bridge::DragEventKind::Over, x, y);
  return FALSE;  // the web view keeps its own drag feedback
}

gboolean on_drop(GtkWidget* w, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  DragState* s = state_of(w);
  if (!s) return FALSE;
  if (s->pending_leave) {  // GTK sends leave just before drop: that was no real leave
    g_source_remove(s->pending_leave);
    s->pending_leave = 0;
  }
  if (s->paths.empty()) {
    reset(s);
    return FALSE;  // not files: the page handles it
  }
  // Send before reset, as the event takes its paths from the state.
  send(s, bridge::DragEventKind::Drop, x, y);
  reset(s);
  gdk_drop_finish(context, TRUE, time);
  return TRUE;
}

void on_leave(GtkWidget* w, GdkDragContext*, guint, gpointer) {
  DragState* s = state_of(w);
  if (!s || !s->entered || s->pending_leave) return;
  s->pending_leave = g_idle_add(
      [](gpointer p) -> gboolean {
        auto* s = static_cast<DragState*>(p);
        s->pending_leave = 0;
        send(s, bridge::DragEventKind::Leave, 0, 0);
        reset(s);
        return G_SOURCE_REMOVE;
      },
      s);
}

}  // namespace

void connect_drag_drop(WebKitWebView* view, std::function<void(const bridge::DragEvent&)> report) {
  auto* state = new DragState();
  state->report = std::move(report);
  g_object_set_data_full(G_OBJECT(view), kStateKey, state, [](gpointer p) {
    auto* s = static_cast<DragState*>(p);
    // The idle callback holds a bare pointer to this state, so it must be gone before the delete.
    if (s->pending_leave) g_source_remove(s->pending_leave);
    delete s;
  });
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
}

}  // namespace talvo::host
