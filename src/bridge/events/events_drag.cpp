/*
 * Turns a drag report into an event name and JSON payload, then emits it through the hub under the
 * web view's label.
 */
#include "bridge/events/events_drag.hpp"

#include <string>

namespace talvo::bridge {

namespace json = support::json;

std::pair<std::string_view, json::Value> drag_shell_event(const DragEvent& event) {
  std::string_view name;
  switch (event.kind) {
    case DragEventKind::Enter: name = shell_events::kDragEnter; break;
    case DragEventKind::Over: name = shell_events::kDragOver; break;
    case DragEventKind::Drop: name = shell_events::kDragDrop; break;
    // Leave returns at once with a null payload, so the paths and position below are built for the
    // other three kinds only.
    case DragEventKind::Leave: return {shell_events::kDragLeave, json::Value()};
  }
  json::Array paths;
  for (const auto& p : event.paths) paths.emplace_back(p);
  json::Object position{{"x", json::Value(event.x)}, {"y", json::Value(event.y)}};
  return {name, json::Value(json::Object{{"paths", json::Value(std::move(paths))},
                                         {"position", json::Value(std::move(position))}})};
}

// Addressing a web-view window lets Window, Webview, WebviewWindow and AnyLabel listeners with
// this label match, as well as Any; App listeners do not.
void emit_drag_event(EventHub& hub, std::string_view webview_label, const DragEvent& event) {
  auto [name, payload] = drag_shell_event(event);
  // The main window and its web view share a label; the drag is both's.
  emit_shell_event(hub, name, payload, EventTarget::webview_window(std::string(webview_label)));
}

}  // namespace talvo::bridge
