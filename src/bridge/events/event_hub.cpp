/*
 * Keeps a table of page listeners per web view and event name, and turns native events into
 * scripts that a sink evaluates in those views. Listening adds an entry with a fresh id and sends
 * the page a registration script carrying the same id. Emitting looks the event up in every view,
 * filters the entries by target, and sends each view one script naming the matching ids. Names are
 * checked before the table is touched, and the table methods that change or read it for delivery
 * assert the main thread. The JSON form of a target is used both in the registration script and
 * for targets read from a page's arguments.
 */
#include "bridge/events/event_hub.hpp"

#include <algorithm>
#include <utility>

#include "bridge/command/callback_call.hpp"
#include "bridge/scripts/page_names.hpp"
#include "bridge/scripts/page_scripts.hpp"
#include "bridge/scripts/script_render.hpp"
#include "support/main_thread.hpp"

namespace talvo::bridge {

namespace json = support::json;

namespace {

struct KindName {
  EventTargetKind kind;
  std::string_view name;
  bool has_label;
};
// One row per kind drives both writing and parsing, so a new kind needs a row here, and also a
// mention in kTargetKindText. The first row doubles as the fallback of kind_info and must stay
// Any.
constexpr KindName kKinds[] = {
    {EventTargetKind::Any, "Any", false},
    {EventTargetKind::AnyLabel, "AnyLabel", true},
    {EventTargetKind::App, "App", false},
    {EventTargetKind::Window, "Window", true},
    {EventTargetKind::Webview, "Webview", true},
    {EventTargetKind::WebviewWindow, "WebviewWindow", true},
};

const KindName& kind_info(EventTargetKind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k;
  return kKinds[0];
}

constexpr std::string_view kTargetNotObjectText = "invalid event target: expected an object with a `kind`";
constexpr std::string_view kTargetKindText =
    "invalid event target: `kind` must be one of Any, AnyLabel, App, Window, Webview, WebviewWindow";
constexpr std::string_view kTargetLabelText = "invalid event target: this kind needs a `label` string";

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }


// Symmetric in its arguments. WebviewWindow pairs with Window or Webview, but Window and Webview
// do not pair with each other. Labels are not looked at here; event_target_matches compares them
// first.
bool kinds_compatible(EventTargetKind a, EventTargetKind b) {
  using K = EventTargetKind;
  if (a == b) return true;
  if (a == K::WebviewWindow) return b == K::Window || b == K::Webview;
  if (b == K::WebviewWindow) return a == K::Window || a == K::Webview;
  return false;
}

}  // namespace

json::Value event_target_to_json(const EventTarget& target) {
  const auto& info = kind_info(target.kind);
  json::Object out{{"kind", json::Value(info.name)}};
  // A label stored on an Any or App target is left out, so it does not survive a round trip
  // through JSON.
  if (info.has_label) out.emplace_back("label", json::Value(target.label));
  return json::Value(std::move(out));
}

Result<EventTarget> event_target_from_json(const json::Value& value) {
  const json::Value* kind = value.find("kind");
  if (!value.is_object() || !kind || !kind->is_string()) return make_error(std::string(kTargetNotObjectText));
  for (const auto& info : kKinds) {
    // The kind text must match exactly, including case: "window" passes every row and ends in the
    // kind error.
    if (info.name != kind->as_string()) continue;
    EventTarget target{info.kind, {}};
    // A label sent with Any or App is ignored rather than refused; for the other kinds a missing
    // or non-string label is an error.
    if (info.has_label) {
      const json::Value* label = value.find("label");
      if (!label || !label->is_string()) return make_error(std::string(kTargetLabelText));
      target.label = label->as_string();
    }
    return target;
  }
  return make_error(std::string(kTargetKindText));
}

bool event_target_matches(const EventTarget& listener, const EventTarget& addressed) {
  using K = EventTargetKind;
  if (listener.kind == K::Any || addressed.kind == K::Any) return true;
  // App carries no label, so it is settled before labels are compared: App matches App, while App
  // against Window "main" does not match.
  if (listener.kind == K::App || addressed.kind == K::App) return listener.kind == addressed.kind;
  // From here both sides carry a label. Window "main" and WebviewWindow "main" match through
  // kinds_compatible, Window "main" and Webview "main" do not, and differing labels fail whatever
  // the kinds.
  if (listener.label != addressed.label) return false;
  if (listener.kind == K::AnyLabel || addressed.kind == K::AnyLabel) return true;
  return kinds_compatible(listener.kind, addressed.kind);
}

bool is_valid_event_name(std::string_view name) {
  // all_of holds for an empty range, so an empty name passes.
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '-' || c == '/' || c == ':' || c == '_'; });
}

// The ids go in as plain digits, while the event name and target go in as JSON values. The event
// id must be the one stored in the native table, since emit_script later names listeners by it.
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler_id) {
  const std::string id_text = std::to_string(event_id);
  const std::string handler_text = std::to_string(handler_id);
  return render_script(scripts::event_listen, {{"listeners_object_id", Raw{quoted_name(kListenersObjectName)}},
                                               {"event", json::Value(event)},
                                               {"event_id", Raw{id_text}},
                                               {"target", event_target_to_json(target)},
                                               {"handler_id", Raw{handler_text}}});
}

std::string emit_script(std::string_view event, const json::Value& payload, const std::vector<std::uint32_t>& event_ids) {
  // A checked name cannot end the literal; anything else still goes through the escaped form.
  std::string event_text;
  if (is_valid_event_name(event)) {
    event_text = "'" + std::string(event) + "'";
  } else {
    event_text = json_parse_form(json::quote(event));
  }
  // Through the one writer of values into scripts: as a bare literal, a "__proto__" member
  // would set the record's prototype instead of arriving as a member.
  const std::string payload_text = script_json_value(json::serialize(payload));
  // Builds a JavaScript array literal: ids 3 and 7 give "[3,7]", and an empty list gives "[]".
  std::string ids = "[";
  for (std::size_t i = 0; i < event_ids.size(); ++i) {
    if (i) ids += ',';
    ids += std::to_string(event_ids[i]);
  }
  ids += ']';
  return render_script(scripts::event_emit,
                       {{"listeners_function_id", Raw{quoted_name(kListenersFunctionName)}},
                        {"event_ids", Raw{ids}},
                        {"event", Raw{event_text}},
                        {"payload", Raw{payload_text}}});
}

Result<std::uint32_t> EventHub::listen(std::string_view webview_label, std::string_view event, EventTarget target,
                                       std::uint32_t handler_id) {
  if (!is_valid_event_name(event)) return make_error(std::string(kInvalidEventNameText));
  support::assert_main_thread();
  // One counter serves all views and events, starting at 0, so 0 is a real id and not a sign of
  // failure.
  const std::uint32_t event_id = next_event_id_++;
  // Rendered before the target is moved into the table entry below; after that move its label
  // could no longer be relied on.
  std::string script = listen_script(event, event_id, target, handler_id);
  auto& by_event = table_[std::string(webview_label)];
  auto it = by_event.find(event);
  // The transparent comparator lets find take the string_view directly, so a key string is built
  // only for the first listener of an event in this view.
  if (it == by_event.end()) it = by_event.emplace(std::string(event), std::vector<Entry>{}).first;
  it->second.push_back(Entry{event_id, std::move(target)});
  // The sink runs last because its script may call back into the hub: the entry is already
  // recorded, and no reference into the table is used afterwards. An empty sink leaves the
  // listener recorded without a script.
  if (sink_) sink_(webview_label, std::move(script));
  return event_id;
}

Status EventHub::unlisten(std::string_view webview_label, std::string_view event, std::uint32_t event_id) {
  if (!is_valid_event_name(event)) return make_error(std::string(kInvalidEventNameText));
  support::assert_main_thread();
  // An unknown view, event or id is a success, so removing the same listener twice does no harm.
  // Only the native record changes; no script is sent.
  auto view = table_.find(webview_label);
  if (view == table_.end()) return ok_status();
  auto entries = view->second.find(event);
  if (entries == view->second.end()) return ok_status();
  std::erase_if(entries->second, [&](const Entry& e) { return e.event_id == event_id; });
  // Empty lists and then empty views are removed, so the table holds only views with listeners.
  // The inner erase must come first, because the event map lives inside the view's entry.
  if (entries->second.empty()) view->second.erase(entries);
  if (view->second.empty()) table_.erase(view);
  return ok_status();
}

Status EventHub::emit_to(const EventTarget& addressed, std::string_view event, const json::Value& payload) {
  if (!is_valid_event_name(event)) return make_error(std::string(kInvalidEventNameText));
  support::assert_main_thread();
  // Collected first: the sink runs page script, which may come straight back to listen.
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> deliveries;
  // Labels and ids are copied out, so a listener added or removed while the scripts run changes
  // the table but not this round of deliveries.
  for (const auto& [label, by_event] : table_) {
    auto entries = by_event.find(event);
    if (entries == by_event.end()) continue;
    std::vector<std::uint32_t> ids;
    for (const auto& e : entries->second)
      if (event_target_matches(e.target, addressed)) ids.push_back(e.event_id);
    if (!ids.empty()) deliveries.emplace_back(label, std::move(ids));
  }
  // Calling an empty std::function would throw, so a hub without a sink reports success and
  // delivers nothing.
  if (!sink_) return ok_status();
  // Each view gets one script for all its matching listeners, with the payload serialized anew for
  // each view.
  for (auto& [label, ids] : deliveries) sink_(label, emit_script(event, payload, ids));
  return ok_status();
}

// Counts entries whatever their target, so the number can exceed what a particular emit reaches.
// Looking up with find keeps the query from creating empty rows.
std::size_t EventHub::listener_count(std::string_view webview_label, std::string_view event) const {
  auto view = table_.find(webview_label);
  if (view == table_.end()) return 0;
  auto entries = view->second.find(event);
  return entries == view->second.end() ? 0 : entries->second.size();
}

// The source is passed on as the addressed target, so a Window "main" source reaches Any listeners
// and those whose label and kind fit "main".
void emit_shell_event(EventHub& hub, std::string_view name, const json::Value& payload, const EventTarget& source) {
  // The shell's names are fixed and valid, so the status carries nothing to report.
  (void)hub.emit_to(source, name, payload);
}

}  // namespace talvo::bridge
