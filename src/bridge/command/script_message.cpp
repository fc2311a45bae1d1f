#include "bridge/command/script_message.hpp"

#include "bridge/channels/channel.hpp"
#include "bridge/command/callback_call.hpp"
#include "bridge/command/command_limits.hpp"
#include "bridge/command/command_path.hpp"
#include "support/json.hpp"

#include <optional>

namespace talvo::bridge {
namespace json = support::json;
namespace {

constexpr std::string_view kKeyMember = "__SHELL_INVOKE_KEY__";

Error shape_error(std::string_view what) { return make_error("invalid command message: " + std::string(what)); }
Error missing_field(std::string_view name) { return shape_error("missing field `" + std::string(name) + "`"); }
Error not_a_string(std::string_view name) { return shape_error("`" + std::string(name) + "` must be a string"); }
Error not_an_id(std::string_view name) {
  return shape_error("`" + std::string(name) + "` must be an unsigned 32-bit integer");
}

ScriptMessageCheck malformed(const Error& error) { return {MessageCheck::Malformed, error.message, {}}; }

// A member's text (from an outline) as a callback identifier, as get_u32 reads its value. Only
// a number is decoded, and a number's value is small whatever its text.
bool is_id_text(std::string_view text) {
  if (text.empty() || (text.front() != '-' && (text.front() < '0' || text.front() > '9'))) return false;
  std::uint32_t ignored;
  auto value = json::parse(text);
  return value && value->get_u32(ignored);
}

// The options member, when there is one: its headers and the fallback flag.
std::optional<Error> read_options(const json::Value* options, ScriptMessage& m) {
  if (!options || options->is_null()) return std::nullopt;
  if (!options->is_object()) return shape_error("`options` must be an object");
  if (const json::Value* headers = options->find("headers"); headers && !headers->is_null()) {
    if (!headers->is_object()) return shape_error("`options.headers` must be an object");
    for (const auto& [name, value] : headers->as_object()) {
      if (!value.is_string()) return shape_error("header `" + name + "` must be a string");
      m.headers.emplace_back(name, value.as_string());
    }
  }
  if (const json::Value* blocked = options->find("customProtocolIpcBlocked"); blocked && !blocked->is_null()) {
    if (!blocked->is_bool()) return shape_error("`options.customProtocolIpcBlocked` must be a boolean");
    m.custom_protocol_ipc_blocked = blocked->as_bool();
  }
  return std::nullopt;
}

}  // namespace

std::string message_too_large_text() {
  return "TALVO Wallet: dropped a page command message larger than " + std::to_string(kMaxCommandBytes) + " bytes";
}

void report_message_too_large(std::FILE* diagnostics) {
  if (!diagnostics) return;
  std::fprintf(diagnostics, "%s\n", message_too_large_text().c_str());
  std::fflush(diagnostics);
}

bool message_length_over_limit(std::size_t utf16_units) { return utf16_units > kMaxCommandBytes; }

ScriptMessageCheck check_script_message(std::string_view text, std::string_view invoke_key, std::FILE* diagnostics) {
  if (text.size() > kMaxCommandBytes) {
    report_message_too_large(diagnostics);
    return {MessageCheck::TooLarge, {}, {}};
  }
  // One pass, nothing built: the text is checked as the parse checks it, and the members
  // every message needs are checked on their texts, in the parse's order and with its words.
  // The options wait until the key has passed.
  const std::string_view names[] = {"cmd", "callback", "error", kKeyMember, "options"};
  auto outline = json::outline(text, names);
  if (!outline) return malformed(make_error(outline.error()));
  if (!outline->is_object) return malformed(shape_error("expected an object"));
  const auto& members = outline->members;
  if (!members[0]) return malformed(missing_field("cmd"));
  if (members[0]->front() != '"') return malformed(not_a_string("cmd"));
  for (std::size_t i : {1, 2}) {
    if (!members[i]) return malformed(missing_field(names[i]));
    if (!is_id_text(*members[i])) return malformed(not_an_id(names[i]));
  }
  const auto& key = members[3];
  if (!key) return malformed(missing_field(kKeyMember));
  if (key->front() != '"') return malformed(not_a_string(kKeyMember));
  // Written with nothing but \uXXXX escapes, the right key takes six bytes a character; a
  // longer value cannot be it and is not decoded: its quoted text, compared instead, fails.
  const bool short_enough = key->size() <= invoke_key.size() * 6 + 2;
  std::string received = short_enough ? json::parse(*key)->as_string() : std::string();
  if (!invoke_key_accepted(invoke_key, short_enough ? std::string_view(received) : *key, diagnostics))
    return {MessageCheck::WrongKey, {}, {}};

  // Each member's text is a whole JSON text of its own, which the outline has checked.
  ScriptMessageCheck accepted;
  ScriptMessage& m = accepted.message;
  m.cmd = json::parse(*members[0])->as_string();
  json::parse(*members[1])->get_u32(m.callback);
  json::parse(*members[2])->get_u32(m.error);
  m.invoke_key = std::move(received);
  if (members[4]) {
    auto options = json::parse(*members[4]);
    if (auto fault = read_options(&*options, m)) return malformed(*fault);
  }
  return accepted;
}

Result<ScriptMessage> parse_script_message(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return make_error(parsed.error());
  const json::Value& v = *parsed;
  if (!v.is_object()) return shape_error("expected an object");

  ScriptMessage m;
  const json::Value* cmd = v.find("cmd");
  if (!cmd) return missing_field("cmd");
  if (!cmd->is_string()) return not_a_string("cmd");
  m.cmd = cmd->as_string();

  for (auto [name, out] : {std::pair{"callback", &m.callback}, std::pair{"error", &m.error}}) {
    const json::Value* id = v.find(name);
    if (!id) return missing_field(name);
    if (!id->get_u32(*out)) return not_an_id(name);
  }

  if (const json::Value* payload = v.find("payload")) m.payload = *payload;
  if (auto fault = read_options(v.find("options"), m)) return std::move(*fault);

  const json::Value* key = v.find(kKeyMember);
  if (!key) return missing_field(kKeyMember);
  if (!key->is_string()) return not_a_string(kKeyMember);
  m.invoke_key = key->as_string();
  return m;
}

access::CommandRequest script_message_request(ScriptMessage message, support::Url page_url) {
  access::CommandRequest req;
  req.cmd = std::move(message.cmd);
  req.callback = message.callback;
  req.error = message.error;
  req.page_url = std::move(page_url);
  req.body = std::move(message.payload);
  req.headers = std::move(message.headers);
  req.invoke_key = std::move(message.invoke_key);
  return req;
}

bool channels_allowed(const ScriptMessage& message) {
  return message.cmd != kChannelFetchCommand && !message.custom_protocol_ipc_blocked;
}

std::string script_message_answer(access::CommandResult result, std::uint32_t callback, std::uint32_t error,
                                  bool channels, ChannelQueue* queue) {
  if (!result.ok) {
    if (const auto* text = std::get_if<access::JsonText>(&result.body)) return callback_call(error, text->text);
    return callback_call(error, bytes_json_array(std::get<access::Bytes>(result.body)));
  }
  const bool use_channel = channels && queue;
  if (const auto* text = std::get_if<access::JsonText>(&result.body)) {
    const bool structured = !text->text.empty() && (text->text.front() == '{' || text->text.front() == '[');
    if (structured && use_channel) return callback_channel_script(*queue, callback, std::move(result.body));
    return callback_call(callback, text->text);
  }
  if (use_channel) return callback_channel_script(*queue, callback, std::move(result.body));
  return callback_call(callback, bytes_json_array(std::get<access::Bytes>(result.body)));
}

}  // namespace talvo::bridge
