// Commands posted to the "ipc" script message handler: the check before parsing against the
// parser itself, the message parser, the request it becomes, and the answer script, with
// and without the callback channel.
#include <string>

#include "access/command.hpp"
#include "bridge/channels/channel.hpp"
#include "bridge/command/script_message.hpp"
#include "fuzz_input.hpp"
#include "support/json.hpp"
#include "support/url.hpp"

using namespace talvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bridge::ChannelQueue queue;
  static const support::Url page = support::parse_url("https://wallet.talvo.app/").value();

  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The check that runs before a message is parsed judges every text as the parser does,
  // and finds the key member the parser keeps.
  const std::string_view names[] = {"__SHELL_INVOKE_KEY__"};
  const auto outline = support::json::outline(text, names);
  const auto full = support::json::parse(text);
  TALVO_FUZZ_CHECK(static_cast<bool>(outline) == static_cast<bool>(full));
  if (!full) {
    TALVO_FUZZ_CHECK(outline.error() == full.error());
  } else {
    TALVO_FUZZ_CHECK(outline->is_object == full->is_object());
    const support::json::Value* key = full->find(names[0]);
    TALVO_FUZZ_CHECK(static_cast<bool>(outline->members[0]) == (key != nullptr));
    if (key) TALVO_FUZZ_CHECK(support::json::parse(*outline->members[0]).value() == *key);
  }

  auto message = bridge::parse_script_message(text);
  // What the check says of a text, the parse agrees with: a text it finds malformed does not
  // parse, with the same words (unless the parse finds the options at fault first: the check
  // leaves them to the parse, and names the missing key instead), and the key it compared is
  // the key the parse reads.
  constexpr std::string_view kKey = "0123456789abcdefghij";
  const auto check = bridge::check_script_message(text, kKey, nullptr);
  if (check.outcome == bridge::MessageCheck::Malformed) {
    TALVO_FUZZ_CHECK(!message);
    const bool options_first = message.error().find("`options") != std::string::npos ||
                               message.error().find("header `") != std::string::npos;
    TALVO_FUZZ_CHECK(message.error() == check.error ||
                     (options_first && check.error.find("__SHELL_INVOKE_KEY__") != std::string::npos));
  }
  if (message) {
    TALVO_FUZZ_CHECK(check.outcome == (message->invoke_key == kKey ? bridge::MessageCheck::Accepted
                                                                    : bridge::MessageCheck::WrongKey));
  }
  if (!message) return 0;
  const bool channels = bridge::channels_allowed(*message);
  const std::uint32_t callback = message->callback;
  const std::uint32_t error = message->error;
  std::string payload_json = support::json::serialize(message->payload);
  access::CommandRequest request = bridge::script_message_request(std::move(*message), page);

  // The refusal names the command; the page's own payload comes back as an ok result.
  (void)bridge::script_message_answer(access::CommandResult::error("Command " + request.cmd + " not allowed by ACL"),
                                    callback, error, channels, &queue);
  (void)bridge::script_message_answer(access::CommandResult::json(payload_json), callback, error, channels, &queue);
  (void)bridge::script_message_answer(access::CommandResult::json(payload_json), callback, error, false, nullptr);
  // Queued bodies are for the page to fetch; nobody does here, so drop them.
  for (std::uint32_t id = 0; queue.size() > 0 && id < 1u << 20; ++id) (void)queue.take(id);
  return 0;
}
