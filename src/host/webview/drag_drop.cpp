/*
 * Turns a view's drag signals into enter, over, drop and leave events. The first data that yields
 * file paths stores them and starts the reporting; a drop or leave clears them. Leave waits for an
 * idle callback, so a drop right behind it can cancel it and still find the paths.
 */
#include "host/webview/drag_drop.hpp"

namespace talvo::host {

DragDrop::~DragDrop() {
  // The idle source holds a bare pointer to this object.
  if (pending_leave_) g_source_remove(pending_leave_);
}

void DragDrop::send(bridge::DragEventKind kind, int x, int y) {
  if (!report_) return;
  bridge::DragEvent e;
  e.kind = kind;
  if (kind != bridge::DragEventKind::Leave) e.paths = paths_;
  e.x = x;
  e.y = y;
  report_(e);
}

void DragDrop::reset() {
  paths_.clear();
  entered_ = false;
}

void DragDrop::data_received(gint x, gint y, GtkSelectionData* data) {
  if (entered_) return;
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  std::vector<std::string_view> list;
  for (gchar** u = uris; *u; ++u) list.emplace_back(*u);
  paths_ = bridge::paths_from_uris(list);
  if (paths_.empty()) return;
  entered_ = true;
  send(bridge::DragEventKind::Enter, x, y);
}

bool DragDrop::motion(gint x, gint y) {
  if (entered_) send(bridge::DragEventKind::Over, x, y);
  return false;
}

bool DragDrop::drop(GdkDragContext* context, gint x, gint y, guint time) {
  if (pending_leave_) {  // GTK sends leave just before drop: that was no real leave
    g_source_remove(pending_leave_);
    pending_leave_ = 0;
  }
  if (paths_.empty()) {
    reset();
    return false;  // not files: the page handles it
  }
  // Sent before the reset, which empties the paths the event carries.
  send(bridge::DragEventKind::Drop, x, y);
  reset();
  gdk_drop_finish(context, TRUE, time);
  return true;
}

void DragDrop::leave() {
  if (!entered_ || pending_leave_) return;
  pending_leave_ = g_idle_add(send_leave, this);
}

gboolean DragDrop::send_leave(gpointer self) {
  auto* d = static_cast<DragDrop*>(self);
  // The source ends on return; a stale id would make drop or the destructor remove it again.
  d->pending_leave_ = 0;
  d->send(bridge::DragEventKind::Leave, 0, 0);
  d->reset();
  return G_SOURCE_REMOVE;
}

}  // namespace talvo::host
