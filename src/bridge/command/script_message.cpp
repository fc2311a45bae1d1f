#include "bridge/command/script_message.hpp"

#include "bridge/channels/channel.hpp"
#include "bridge/command/callback_call.hpp"
#include "support/json.hpp"

namespace talvo::bridge {
namespace json = support::json;
namespace {

Error shape_error(std::string_view what) { return make_error("invalid command message: " + std::string(what)); }

}  // namespace

Result<ScriptMessage> parse_script_message(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return make_error(parsed.error());
  const json::Value& v = *parsed;
  if (!v.is_object()) return shape_error("expected an object");

  ScriptMessage m;
  const json::Value* cmd = v.find("cmd");
  if (!cmd) return shape_error("missing field `cmd`");
  if (!cmd->is_string()) return shape_error("`cmd` must be a string");
  m.cmd = cmd->as_string();

  for (auto [name, out] : {std::pair{"callback", &m.callback}, std::pair{"error", &m.error}}) {
    const json::Value* id = v.find(name);
    if (!id) return shape_error("missing field `" + std::string(name) + "`");
    if (!id->get_u32(*out)) return shape_error("`" + std::string(name) + "` must be an unsigned 32-bit integer");
  }

  if (const json::Value* payload = v.find("payload")) m.payload = *payload;

  if (const json::Value* options = v.find("options"); options && !options->is_null()) {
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
  }

  const json::Value* key = v.find("__SHELL_INVOKE_KEY__");
  if (!key) return shape_error("missing field `__SHELL_INVOKE_KEY__`");
  if (!key->is_string()) return shape_error("`__SHELL_INVOKE_KEY__` must be a string");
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

std::string script_message_answer(const access::CommandResult& result, std::uint32_t callback, std::uint32_t error,
                                  bool channels, ChannelQueue* queue) {
  if (!result.ok) {
    if (const auto* text = std::get_if<access::JsonText>(&result.body)) return callback_call(error, text->text);
    return callback_call(error, bytes_json_array(std::get<access::Bytes>(result.body)));
  }
  const bool use_channel = channels && queue;
  if (const auto* text = std::get_if<access::JsonText>(&result.body)) {
    const bool structured = !text->text.empty() && (text->text.front() == '{' || text->text.front() == '[');
    if (structured && use_channel) return callback_channel_script(*queue, callback, result.body);
    return callback_call(callback, text->text);
  }
  if (use_channel) return callback_channel_script(*queue, callback, result.body);
  return callback_call(callback, bytes_json_array(std::get<access::Bytes>(result.body)));
}

}  // namespace talvo::bridge
