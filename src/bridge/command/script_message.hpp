#pragma once
// Commands that arrive through the "ipc" script message handler, and the scripts that
// answer them.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "access/command.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace talvo::bridge {

class ChannelQueue;

// What a posted text gets from its one check, before any value is built from it.
enum class MessageCheck {
  Accepted,   // a command message: on to the command path
  TooLarge,   // over kMaxCommandBytes: dropped, one line on standard error
  Malformed,  // not a command message: the page's console is told why (`fault`)
};

// A checked message: the members every message needs, read; the options and the payload as
// the texts of their members (checked JSON), read only once the command path wants them.
struct ScriptMessageCheck {
  MessageCheck outcome = MessageCheck::Accepted;
  std::string fault;  // for Malformed: the parser's message, or the fault of a member
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error_callback = 0;
  std::string invoke_key;
  std::optional<std::string_view> options;  // into the text
  std::optional<std::string_view> payload;  // into the text
};

// The options of a message: its headers and whether the scheme was blocked.
struct ScriptMessageOptions {
  access::HeaderList headers;
  bool custom_protocol_ipc_blocked = false;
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
// finds the members: cmd, callback and error are checked on their texts as a parse would
// check them, then the key member. A key value longer than any way of writing a key is not
// decoded: it cannot be the key, and only its first bytes are kept, enough to differ from it.
// Nothing more is read, so a message without the right key costs one read of its text.
ScriptMessageCheck check_script_message(std::string_view text, std::FILE* diagnostics = stderr);

// The options member, read once the key has passed: the options, or the fault of a member.
Result<ScriptMessageOptions> read_script_options(const ScriptMessageCheck& message);

// The payload, for a command that runs; null when the page sent none. Its text passed the
// check, so reading it cannot fail.
support::json::Value script_message_payload(const ScriptMessageCheck& message);

// The command request for the command path, all but its payload; page_url is what the
// engine reports for the web view.
access::CommandRequest script_message_request(ScriptMessageCheck& message, support::Url page_url);

// Channels may carry the answer unless the page asked for a channel fetch itself or
// reached us because the command scheme was blocked.
bool channels_allowed(std::string_view cmd, const ScriptMessageOptions& options);

// The script that answers a script-message command. With channels allowed and a queue
// given, objects, arrays and raw bytes go through the callback channel; otherwise the
// plain callback call (bytes as a JSON array of numbers).
std::string script_message_answer(access::CommandResult result, std::uint32_t callback, std::uint32_t error,
                                  bool channels, ChannelQueue* queue);

}  // namespace talvo::bridge
