#pragma once
// Commands that arrive through the "ipc" script message handler, and the scripts that
// answer them.
#include <cstdint>
#include <cstdio>
#include <optional>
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

// What a posted text gets before it is parsed into values.
enum class MessageCheck {
  Accepted,   // run the command path (with the payload parsed, when the command needs it)
  TooLarge,   // over kMaxCommandBytes: dropped, one line on standard error
  Malformed,  // not a command message: the page's console is told why (`error`)
  WrongKey,   // dropped for its key, one line on standard error naming no key
};

struct ScriptMessageCheck {
  MessageCheck outcome = MessageCheck::Accepted;
  std::string error;     // for Malformed: the parser's message, or the fault of a member
  ScriptMessage message;  // for Accepted: every member but the payload, which stays null
};

// The console's words for a posted value that is not a text. The bridge posts only texts, and
// the text form of any other value (a typed array joined number by number, say) can cost many
// times its size, so it is never made.
inline constexpr std::string_view kNotATextText = "invalid command message: expected a JSON text";

// Written on standard error for a message over the size limit.
std::string message_too_large_text();
void report_message_too_large(std::FILE* diagnostics);

// Whether a text of this many UTF-16 code units is over the size limit whatever it holds
// (every code unit takes at least one byte of UTF-8). Such a message is dropped before its
// text is copied out of the engine.
bool message_length_over_limit(std::size_t utf16_units);

// The size, then one pass over the text that checks it as JSON without building values and
// finds the members every message needs: cmd, callback and error are checked on their texts
// as the parse would check them, and the key member's value is compared with invoke_key in
// constant time. A message without the right key so costs one read of its text, and gets
// the same console message or the same silence as ever, except that the options are looked
// at only in a message with the key. An accepted message comes back with every member but
// the payload: a command answered whatever its payload holds (every refused one) never has
// the payload built, and one that needs it has it parsed (parse_script_message).
ScriptMessageCheck check_script_message(std::string_view text, std::string_view invoke_key,
                                        std::FILE* diagnostics = stderr);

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
std::string script_message_answer(access::CommandResult result, std::uint32_t callback, std::uint32_t error,
                                  bool channels, ChannelQueue* queue);

}  // namespace talvo::bridge
