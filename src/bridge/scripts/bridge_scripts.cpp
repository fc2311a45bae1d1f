/*
 * Renders the script templates into the texts that web views run, passing shared names in as
 * template values. The caller renders the invoke script first and hands it over in
 * BridgeScriptParams; bridge_user_script then joins it with the metadata, bundle and group scripts
 * into one document-start script. A json::Value arrives in the page as an escaped JSON.parse
 * literal, while Raw text is pasted as code, so page or user data must not go in as Raw.
 */
#include "bridge/scripts/bridge_scripts.hpp"

#include "bridge/command/command_limits.hpp"
#include "bridge/scripts/script_render.hpp"
#include "support/json.hpp"

namespace talvo::bridge {

namespace json = support::json;

namespace {

// Changes only ASCII A to Z, so the result does not depend on the locale.
std::string lower_case(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace

std::string render_invoke_script(std::string_view invoke_key) {
  json::Array own_headers;
  // This list holds lower-case forms such as "shell-callback", while the single header values
  // below keep their capitals.
  for (std::string_view name : {std::string_view("Content-Type"), kCallbackHeader, kErrorHeader, kInvokeKeyHeader})
    own_headers.emplace_back(lower_case(name));
  return render_script(scripts::invoke, {
                                            {"payload_encoder", Raw{scripts::payload_encoder}},
                                            {"invoke_key", json::Value(invoke_key)},
                                            {"callback_header", json::Value(kCallbackHeader)},
                                            {"error_header", json::Value(kErrorHeader)},
                                            {"invoke_key_header", json::Value(kInvokeKeyHeader)},
                                            {"response_header", json::Value(kResponseHeader)},
                                            {"invoke_key_member", json::Value(kInvokeKeyMember)},
                                            {"ipc_blocked_option", json::Value(kIpcBlockedOption)},
                                            {"own_headers", json::Value(std::move(own_headers))},
                                        });
}

std::string render_metadata_script(std::string_view window_label, std::string_view webview_label) {
  // Plain JSON strings here: the labels are the program's own.
  std::string window_json = json::quote(window_label);
  // Raw keeps only a view, so these locals own the quoted text until rendering is done.
  std::string webview_json = json::quote(webview_label);
  return render_script(scripts::metadata, {
                                              {"current_window_label", Raw{window_json}},
                                              {"current_webview_label", Raw{webview_json}},
                                          });
}

std::string render_bundle_script(std::string_view prototype_freeze) {
  json::Value pattern_record(json::Object{{"pattern", json::Value(kBridgePattern)}});
  // One function encloses all the pieces, so they share a scope without adding their declarations
  // to the page's globals. The freeze statement comes first and so runs before the rest.
  std::string out = "(function () {\n";
  out += prototype_freeze;
  out += "\n";
  out += render_script(scripts::pattern, {{"pattern", pattern_record}});
  out += scripts::ipc;
  out += scripts::core;
  out += render_script(scripts::event_init, {
                                                {"listeners_function_id", json::Value(kListenersFunctionName)},
                                                {"listeners_object_id", json::Value(kListenersObjectName)},
                                            });
  out += "})();\n";
  return out;
}

std::string wrap_group_script(std::string_view script) {
  // The closing follows on the same line, so a script ending in a line comment without a newline
  // would swallow it.
  std::string out = "(function () { ";
  out += script;
  out += " })();";
  return out;
}

UserScript bridge_user_script(const BridgeScriptParams& params, const access::CommandRegistry& registry) {
  std::string pieces;
  // The newline keeps a line comment at the end of one piece from swallowing the start of the
  // next.
  auto add = [&pieces](std::string_view piece) {
    pieces += piece;
    pieces += '\n';
  };
  add(scripts::window_ipc);
  add(scripts::base);
  add(params.invoke_script);
  add(render_metadata_script(params.window_label, params.webview_label));
  add(render_bundle_script(params.prototype_freeze));
  for (const auto& group : registry.groups())
    if (!group.page_script.empty()) add(wrap_group_script(group.page_script));
  add(params.extra_script);
  // The joined pieces go in as Raw, and render_script does not rescan inserted text, so a
  // placeholder name inside them stays as it is.
  return {render_script(scripts::document_start, {{"scripts", Raw{pieces}}}), false, {}};
}

std::vector<UserScript> message_hop_scripts(std::string_view hop_event) {
  const json::Value event(hop_event);
  // Both ends get the same event name, without which they could not hear each other; only the
  // second names a world.
  UserScript page{render_script(scripts::message_hop_page, {{"hop_event", event}}), true, {}};
  UserScript world{render_script(scripts::message_hop_world,
                                 {
                                     {"hop_event", event},
                                     {"message_limit", json::Value(static_cast<std::uint64_t>(kMaxCommandBytes))},
                                     {"not_a_text", json::Value(kMessageNotAText)},
                                     {"too_large", json::Value(kMessageTooLarge)},
                                 }),
                   true, std::string(kMessageWorld)};
  return {std::move(page), std::move(world)};
}

access::CommandGroup make_path_group() {
  access::CommandGroup group;
  group.name = std::string(kPathGroupName);
  // Separators are fixed to the POSIX forms: "/" within a path, ":" between paths in a list.
  group.page_script = render_script(scripts::path_group, {{"sep", json::Value("/")}, {"delimiter", json::Value(":")}});
  return group;
}

}  // namespace talvo::bridge
