/*
 * Turns a posted JSON text into a command request, and a command's result into the script that
 * answers it. check_script_message runs first; the options and payload readers then parse the
 * member texts it found, which are views, so the posted text must outlive them. Those readers take
 * their parse results without looking for failure, which holds only for a check that was accepted.
 * script_message_request moves the name and key out of the check but leaves the views, so the
 * payload can still be read afterwards.
 */
#include "bridge/command/script_message.hpp"

#include "bridge/channels/channel.hpp"
#include "bridge/command/callback_call.hpp"
#include "bridge/command/command_limits.hpp"
#include "bridge/scripts/page_names.hpp"
#include "support/invoke_key.hpp"
#include "support/json.hpp"

#include <optional>

namespace talvo::bridge {
namespace json = support::json;
namespace {

Error shape_error(std::string_view what) { return make_error("invalid command message: " + std::string(what)); }
Error missing_field(std::string_view name) { return shape_error("missing field `" + std::string(name) + "`"); }
Error not_a_string(std::string_view name) { return shape_error("`" + std::string(name) + "` must be a string"); }
Error not_an_id(std::string_view name) {
  return shape_error("`" + std::string(name) + "` must be an unsigned 32-bit integer");
}

// Starts from a fresh check, so an identifier already read before the fault is not carried into
// the refusal.
ScriptMessageCheck malformed(const Error& error) {
  ScriptMessageCheck check;
  check.outcome = MessageCheck::Malformed;
  check.fault = error.message;
  return check;
}

// A member's text (from an outline) as a callback identifier. Only a number is decoded, and a
// number's value is small whatever its text.
std::optional<std::uint32_t> id_of(std::string_view text) {
  // The first character decides whether to parse at all: a string, array, object or literal is
  // turned away unbuilt. A minus sign passes here and is left to get_u32 to judge.
  if (text.empty() || (text.front() != '-' && (text.front() < '0' || text.front() > '9'))) return std::nullopt;
  std::uint32_t id;
  auto value = json::parse(text);
  if (!value || !value->get_u32(id)) return std::nullopt;
  return id;
}

// Written with nothing but \uXXXX escapes, a key takes six bytes a character, plus quotes.
constexpr std::size_t kLongestKeyText = support::kInvokeKeyLength * 6 + 2;

}  // namespace

std::string message_too_large_text() {
  return "TALVO Wallet: dropped a page command message larger than " + std::to_string(kMaxCommandBytes) + " bytes";
}

void report_message_too_large(std::FILE* diagnostics) {
  if (!diagnostics) return;
  std::fprintf(diagnostics, "%s\n", message_too_large_text().c_str());
  std::fflush(diagnostics);
}

// False does not mean the text fits: kMaxCommandBytes units that take two bytes each in UTF-8 pass
// here and are caught by the byte count in check_script_message.
bool message_length_over_limit(std::size_t utf16_units) { return utf16_units > kMaxCommandBytes; }

ScriptMessageCheck check_script_message(std::string_view text, std::FILE* diagnostics) {
  if (text.size() > kMaxCommandBytes) {
    report_message_too_large(diagnostics);
    ScriptMessageCheck check;
    check.outcome = MessageCheck::TooLarge;
    return check;
  }
  // The order fixes the indexes used below: 0 is the command, 1 and 2 the identifiers, 3 the key,
  // 4 the options, 5 the payload.
  const std::string_view names[] = {"cmd", "callback", "error", kInvokeKeyMember, "options", "payload"};
  auto outline = json::outline(text, names);
  if (!outline) return malformed(make_error(outline.error()));
  if (!outline->is_object) return malformed(shape_error("expected an object"));
  const auto& members = outline->members;
  ScriptMessageCheck check;
  if (!members[0]) return malformed(missing_field("cmd"));
  if (members[0]->front() != '"') return malformed(not_a_string("cmd"));
  // Slot 0 is a filler, so that one index serves ids, names and members alike.
  std::uint32_t* ids[] = {nullptr, &check.callback, &check.error_callback};
  for (std::size_t i : {1, 2}) {
    if (!members[i]) return malformed(missing_field(names[i]));
    auto id = id_of(*members[i]);
    if (!id) return malformed(not_an_id(names[i]));
    *ids[i] = *id;
  }
  const auto& key = members[3];
  if (!key) return malformed(missing_field(kInvokeKeyMember));
  if (key->front() != '"') return malformed(not_a_string(kInvokeKeyMember));
  // Each member's text is a whole JSON text of its own, which the outline has checked.
  check.cmd = json::parse(*members[0])->as_string();
  // The raw prefix kept for an overlong key is longer than any key. Were a key 10 characters, the
  // limit would be 62 and 63 bytes would be kept, so a comparison with the real key must fail.
  check.invoke_key = key->size() <= kLongestKeyText ? json::parse(*key)->as_string()
                                                    : std::string(key->substr(0, kLongestKeyText + 1));
  check.options = members[4];
  check.payload = members[5];
  return check;
}

Result<ScriptMessageOptions> read_script_options(const ScriptMessageCheck& message) {
  ScriptMessageOptions out;
  // An absent member and a null one both give the defaults: no headers, scheme not blocked.
  if (!message.options) return out;
  const json::Value options = json::parse(*message.options).value();
  if (options.is_null()) return out;
  if (!options.is_object()) return shape_error("`options` must be an object");
  if (const json::Value* headers = options.find("headers"); headers && !headers->is_null()) {
    if (!headers->is_object()) return shape_error("`options.headers` must be an object");
    // One header that is not a string refuses the whole message; none is skipped.
    for (const auto& [name, value] : headers->as_object()) {
      if (!value.is_string()) return shape_error("header `" + name + "` must be a string");
      out.headers.emplace_back(name, value.as_string());
    }
  }
  if (const json::Value* blocked = options.find(kIpcBlockedOption); blocked && !blocked->is_null()) {
    if (!blocked->is_bool())
      return shape_error("`options." + std::string(kIpcBlockedOption) + "` must be a boolean");
    out.custom_protocol_ipc_blocked = blocked->as_bool();
  }
  return out;
}

json::Value script_message_payload(const ScriptMessageCheck& message) {
  if (!message.payload) return json::Value();
  return json::parse(*message.payload).value();
}

access::CommandRequest script_message_request(ScriptMessageCheck& message, support::Url page_url) {
  access::CommandRequest req;
  // From here on the name must be taken from the request, since the check's copy is moved from.
  // The request's headers and body are left for the caller to fill.
  req.cmd = std::move(message.cmd);
  req.callback = message.callback;
  req.error = message.error_callback;
  req.page_url = std::move(page_url);
  req.invoke_key = std::move(message.invoke_key);
  return req;
}

bool channels_allowed(std::string_view cmd, const ScriptMessageOptions& options) {
  return cmd != kChannelFetchCommand && !options.custom_protocol_ipc_blocked;
}

std::string script_message_answer(access::CommandResult result, std::uint32_t callback, std::uint32_t error,
                                  bool channels, ChannelQueue* queue) {
  // Errors are settled before channels are considered, so even an object or raw bytes reach the
  // error callback directly.
  if (!result.ok) {
    if (const auto* text = std::get_if<access::JsonText>(&result.body)) return callback_call(error, text->text);
    return callback_call(error, bytes_json_array(std::get<access::Bytes>(result.body)));
  }
  const bool use_channel = channels && queue;
  if (const auto* text = std::get_if<access::JsonText>(&result.body)) {
    // Only the first character is looked at: `{"a":1}` may take the channel, while `12` or `"x"`
    // goes straight into the call.
    const bool structured = !text->text.empty() && (text->text.front() == '{' || text->text.front() == '[');
    if (structured && use_channel) return callback_channel_script(*queue, callback, std::move(result.body));
    return callback_call(callback, text->text);
  }
  if (use_channel) return callback_channel_script(*queue, callback, std::move(result.body));
  return callback_call(callback, bytes_json_array(std::get<access::Bytes>(result.body)));
}

}  // namespace talvo::bridge
