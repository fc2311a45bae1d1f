#pragma once
// Events between the native side and pages: the native listener table (per web-view label,
// per event name) and the scripts that register a page listener and deliver an event.
//
// Usage:
//   EventHub hub([&](std::string_view label, std::string js) { /* evaluate in that view */ });
//   emit_shell_event(hub, "shell://resize", payload);   // no listeners: no script runs
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace talvo::bridge {

inline constexpr std::string_view kInvalidEventNameText =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Event names the window shell raises itself.
namespace shell_events {
inline constexpr std::string_view kWindowCreated = "shell://window-created";
inline constexpr std::string_view kWebviewCreated = "shell://webview-created";
inline constexpr std::string_view kResize = "shell://resize";
inline constexpr std::string_view kMove = "shell://move";
inline constexpr std::string_view kCloseRequested = "shell://close-requested";
inline constexpr std::string_view kDestroyed = "shell://destroyed";
inline constexpr std::string_view kFocus = "shell://focus";
inline constexpr std::string_view kBlur = "shell://blur";
inline constexpr std::string_view kScaleChange = "shell://scale-change";
inline constexpr std::string_view kThemeChanged = "shell://theme-changed";
inline constexpr std::string_view kDragEnter = "shell://drag-enter";
inline constexpr std::string_view kDragOver = "shell://drag-over";
inline constexpr std::string_view kDragDrop = "shell://drag-drop";
inline constexpr std::string_view kDragLeave = "shell://drag-leave";
}  // namespace shell_events

// Whom a listener wants events from, and whom an emit_to addresses.
enum class EventTargetKind { Any, AnyLabel, App, Window, Webview, WebviewWindow };

struct EventTarget {
  EventTargetKind kind = EventTargetKind::Any;
  std::string label;  // used by AnyLabel, Window, Webview and WebviewWindow

  static EventTarget any() { return {}; }
  static EventTarget any_label(std::string l) { return {EventTargetKind::AnyLabel, std::move(l)}; }
  static EventTarget app() { return {EventTargetKind::App, {}}; }
  static EventTarget window(std::string l) { return {EventTargetKind::Window, std::move(l)}; }
  static EventTarget webview(std::string l) { return {EventTargetKind::Webview, std::move(l)}; }
  static EventTarget webview_window(std::string l) { return {EventTargetKind::WebviewWindow, std::move(l)}; }
  bool operator==(const EventTarget&) const = default;
};

// JSON form {"kind": "Any" | "AnyLabel" | "App" | "Window" | "Webview" | "WebviewWindow",
// "label": text (all kinds but Any and App)}.
support::json::Value event_target_to_json(const EventTarget& target);
Result<EventTarget> event_target_from_json(const support::json::Value& value);

// Whether a listener registered with `listener` receives an event sent to `addressed`.
// Listeners for any source receive everything; an event for any source reaches everyone;
// otherwise the label must agree and the kinds must be compatible (a web-view window is
// both a window and a web view; an any-label listener accepts every kind with its label).
bool event_target_matches(const EventTarget& listener, const EventTarget& addressed);

// Only ASCII letters and digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

// The script registering a page listener (the listen command evaluates it in its web view).
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler_id);
// The script delivering an event to the listed page listeners.
std::string emit_script(std::string_view event, const support::json::Value& payload,
                        const std::vector<std::uint32_t>& event_ids);

// Evaluates `script` in the web view with that label (a view that has gone away: no effect).
using ScriptSink = std::function<void(std::string_view webview_label, std::string script)>;

// Main thread only, like every page and web view it serves.
class EventHub {
 public:
  explicit EventHub(ScriptSink sink) : sink_(std::move(sink)) {}
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // Records the listener and evaluates the listen script in that web view; returns the
  // new event identifier, or the invalid-name text.
  Result<std::uint32_t> listen(std::string_view webview_label, std::string_view event, EventTarget target,
                               std::uint32_t handler_id);
  // Drops the native record of a listener (nothing when there is none).
  Status unlisten(std::string_view webview_label, std::string_view event, std::uint32_t event_id);
  // Sends the event to every web view with a listener whose target matches `addressed`;
  // web views without one get no script.
  Status emit_to(const EventTarget& addressed, std::string_view event, const support::json::Value& payload);
  Status emit(std::string_view event, const support::json::Value& payload) {
    return emit_to(EventTarget::any(), event, payload);
  }

  // Number of native listener entries for a web view and event (for diagnostics and tests).
  std::size_t listener_count(std::string_view webview_label, std::string_view event) const;

 private:
  struct Entry {
    std::uint32_t event_id;
    EventTarget target;
  };
  using ByEvent = std::map<std::string, std::vector<Entry>, std::less<>>;

  ScriptSink sink_;
  std::uint32_t next_event_id_ = 0;
  std::map<std::string, ByEvent, std::less<>> table_;
};

// The shell's own events (window and web-view signals). `source` is what raised it, e.g.
// EventTarget::window("main"); listeners whose target matches it get the event.
void emit_shell_event(EventHub& hub, std::string_view name, const support::json::Value& payload,
                      const EventTarget& source = EventTarget::any());

}  // namespace talvo::bridge
