#pragma once
// Commands that arrive through the "ipc" script message handler, and the scripts that
// answer them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/command.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace talvo::bridge {

class ChannelQueue;

struct ScriptMessage {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  support::json::Value payload;  // null when the page sent none
  std::vector<std::pair<std::string, std::string>> headers;  // options.headers
  bool custom_protocol_ipc_blocked = false;
  std::string invoke_key;
};

// Parses the posted text. The error is the JSON parser's message, or names the member
// that is missing or of the wrong kind.
Result<ScriptMessage> parse_script_message(std::string_view text);

// The command request for the command path; page_url is what the engine reports for the
// web view.
access::CommandRequest script_message_request(ScriptMessage message, support::Url page_url);

// Channels may carry the answer unless the page asked for a channel fetch itself or
// reached us because the command scheme was blocked.
bool channels_allowed(const ScriptMessage& message);

// The script that answers a script-message command. With channels allowed and a queue
// given, objects, arrays and raw bytes go through the callback channel; otherwise the
// plain callback call (bytes as a JSON array of numbers).
std::string script_message_answer(const access::CommandResult& result, std::uint32_t callback, std::uint32_t error,
                                  bool channels, ChannelQueue* queue);

}  // namespace talvo::bridge
