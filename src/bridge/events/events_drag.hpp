#pragma once
// File drags over a web view as the shell's drag events. Only a page listener could receive
// one, and the event group's listen command is refused here, so in this program an emitted
// drag event finds no listener and runs no script.
#include <string_view>
#include <utility>

#include "bridge/events/drag_event.hpp"
#include "bridge/events/event_hub.hpp"
#include "support/json.hpp"

namespace talvo::bridge {

// The event name and payload for a drag report: enter, over and drop carry
// {"paths": [...], "position": {"x", "y"}}; leave carries null.
std::pair<std::string_view, support::json::Value> drag_shell_event(const DragEvent& event);

// Emits the report as raised by the web view (and its window) with that label.
void emit_drag_event(EventHub& hub, std::string_view webview_label, const DragEvent& event);

}  // namespace talvo::bridge
