/*
 * Exposes the event hub to pages as four commands and supplies the page script that goes with
 * them. Each handler reads its arguments from the call's JSON body, answers with the first
 * argument error it meets, and otherwise calls the hub and answers with the result. Listening and
 * unlistening act on the calling view's own label, while the emitting commands can reach listeners
 * in any view.
 */
#include "bridge/events/events_group.hpp"

#include <string>

#include "bridge/scripts/page_names.hpp"
#include "bridge/scripts/page_scripts.hpp"
#include "bridge/scripts/script_render.hpp"

namespace talvo::bridge {

namespace json = support::json;

namespace {

constexpr std::string_view kGroupName = "event";

// For example, a bad handler gives "invalid args `handler` for command `listen`: expected an
// unsigned 32-bit integer".
std::string args_error(std::string_view command, std::string_view member, std::string_view expected) {
  return "invalid args `" + std::string(member) + "` for command `" + std::string(command) + "`: expected " +
         std::string(expected);
}

// The command's payload object, or nullptr when the page sent anything else.
const json::Value* payload_object(const access::Invocation& call) {
  // get_if gives null when the body holds another alternative, so a raw body and a JSON array both
  // end as nullptr. The member readers accept that and report their member as missing.
  const auto* value = std::get_if<json::Value>(&call.request.body);
  return value && value->is_object() ? value : nullptr;
}

// Reads the member `event` as a checked event name.
Result<std::string> event_member(std::string_view command, const json::Value* args) {
  const json::Value* event = args ? args->find("event") : nullptr;
  if (!event || !event->is_string()) return make_error(args_error(command, "event", "a string"));
  // A string with a forbidden character gets the hub's own name text instead of the argument
  // error, so the page sees which characters are allowed.
  if (!is_valid_event_name(event->as_string())) return make_error(std::string(kInvalidEventNameText));
  return event->as_string();
}

Result<std::uint32_t> u32_member(std::string_view command, const json::Value* args, std::string_view member) {
  const json::Value* v = args ? args->find(member) : nullptr;
  std::uint32_t out = 0;
  if (!v || !v->get_u32(out)) return make_error(args_error(command, member, "an unsigned 32-bit integer"));
  return out;
}

// Only a missing target gets the argument error; a malformed one gets the more exact text from
// event_target_from_json.
Result<EventTarget> target_member(std::string_view command, const json::Value* args) {
  const json::Value* v = args ? args->find("target") : nullptr;
  if (!v) return make_error(args_error(command, "target", "an event target"));
  return event_target_from_json(*v);
}

// The payload is optional: a missing member and an explicit null both arrive at listeners as null.
json::Value payload_member(const json::Value* args) {
  const json::Value* v = args ? args->find("payload") : nullptr;
  return v ? *v : json::Value();
}

access::CommandResult status_result(const Status& status) {
  return status ? access::CommandResult::json("null") : access::CommandResult::error(status.error());
}

}  // namespace

std::string render_event_group_script() {
  // Rendered in two steps: the unregister function first gets the name of the listeners object,
  // and its finished text is then placed into the group script as code.
  const std::string unregister =
      render_script(scripts::event_unregister, {{"listeners_object_id", Raw{quoted_name(kListenersObjectName)}}});
  return render_script(scripts::event_group, {{"unregister_listener", Raw{unregister}}});
}

access::CommandGroup make_event_group(EventHub& hub) {
  access::CommandGroup group;
  group.name = std::string(kGroupName);
  group.page_script = render_event_group_script();

  // The handlers capture the hub by reference and run long after this function returns, hence the
  // lifetime rule in the header. Each path through a handler answers exactly once.
  group.commands.emplace("listen", [&hub](const access::Invocation& call, access::Responder respond) {
    const json::Value* args = payload_object(call);
    auto event = event_member("listen", args);
    if (!event) return respond(access::CommandResult::error(event.error()));
    auto target = target_member("listen", args);
    if (!target) return respond(access::CommandResult::error(target.error()));
    auto handler = u32_member("listen", args, "handler");
    if (!handler) return respond(access::CommandResult::error(handler.error()));
    // The view label comes from the call and not from the arguments, so a page registers listeners
    // only for itself. The hub hands the registration script to its sink before the id is sent
    // back.
    auto id = hub.listen(call.webview_label, *event, std::move(*target), *handler);
    if (!id) return respond(access::CommandResult::error(id.error()));
    respond(access::CommandResult::json(std::to_string(*id)));
  });

  group.commands.emplace("unlisten", [&hub](const access::Invocation& call, access::Responder respond) {
    const json::Value* args = payload_object(call);
    auto event = event_member("unlisten", args);
    if (!event) return respond(access::CommandResult::error(event.error()));
    auto id = u32_member("unlisten", args, "eventId");
    if (!id) return respond(access::CommandResult::error(id.error()));
    // The id is looked up only under the calling view and the given event; an id that is not there
    // still answers null.
    respond(status_result(hub.unlisten(call.webview_label, *event, *id)));
  });

  group.commands.emplace("emit", [&hub](const access::Invocation& call, access::Responder respond) {
    const json::Value* args = payload_object(call);
    auto event = event_member("emit", args);
    if (!event) return respond(access::CommandResult::error(event.error()));
    respond(status_result(hub.emit(*event, payload_member(args))));
  });

  group.commands.emplace("emit_to", [&hub](const access::Invocation& call, access::Responder respond) {
    const json::Value* args = payload_object(call);
    // The target is read before the event, so when both are bad the page hears about the target.
    auto target = target_member("emit_to", args);
    if (!target) return respond(access::CommandResult::error(target.error()));
    auto event = event_member("emit_to", args);
    if (!event) return respond(access::CommandResult::error(event.error()));
    respond(status_result(hub.emit_to(*target, *event, payload_member(args))));
  });

  return group;
}

}  // namespace talvo::bridge
