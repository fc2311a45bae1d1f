#pragma once
// File drags over a web view, taken by the shell: reported as enter/over/drop/leave.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/events/drag_event.hpp"

namespace talvo::host {

// One per view whose record allows drag and drop, held by the view's owner (view_owner.hpp),
// which passes it the view's four drag signals. Main thread.
class DragDrop {
 public:
  explicit DragDrop(std::function<void(const bridge::DragEvent&)> report) : report_(std::move(report)) {}
  DragDrop(const DragDrop&) = delete;
  DragDrop& operator=(const DragDrop&) = delete;
  ~DragDrop();

  void data_received(gint x, gint y, GtkSelectionData* data);
  // Always false: the web view keeps its own drag feedback.
  bool motion(gint x, gint y);
  // True when the drop carried file paths: finished here, the page does not get it.
  bool drop(GdkDragContext* context, gint x, gint y, guint time);
  void leave();

 private:
  static gboolean send_leave(gpointer self);
  void send(bridge::DragEventKind kind, int x, int y);
  void reset();

  std::function<void(const bridge::DragEvent&)> report_;
  std::vector<std::string> paths_;
  bool entered_ = false;
  guint pending_leave_ = 0;  // idle source of a leave that a drop may still cancel
};

}  // namespace talvo::host
