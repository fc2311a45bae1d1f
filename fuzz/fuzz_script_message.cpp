// Commands posted to the "ipc" script message handler: the check before parsing against the
// parser itself, the members it reads, the request it becomes, and the answer script, with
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

  // The one check of a message: what it accepts is a command message whose members are
  // those the full parse finds, and the options and payload it leaves for later read without
  // fail (the payload) or with a fault of their own (the options).
  auto check = bridge::check_script_message(text, nullptr);
  if (check.outcome != bridge::MessageCheck::Accepted) return 0;
  TALVO_FUZZ_CHECK(full && full->is_object());
  const support::json::Value* cmd = full->find("cmd");
  TALVO_FUZZ_CHECK(cmd && cmd->is_string() && cmd->as_string() == check.cmd);
  std::uint32_t callback = 0, error = 0;
  TALVO_FUZZ_CHECK(full->find("callback")->get_u32(callback) && callback == check.callback);
  TALVO_FUZZ_CHECK(full->find("error")->get_u32(error) && error == check.error_callback);
  const support::json::Value* key = full->find(names[0]);
  TALVO_FUZZ_CHECK(key && key->is_string());
  if (key->as_string().size() <= 20) TALVO_FUZZ_CHECK(key->as_string() == check.invoke_key);
  const support::json::Value* payload = full->find("payload");
  TALVO_FUZZ_CHECK(bridge::script_message_payload(check) == (payload ? *payload : support::json::Value()));
  auto options = bridge::read_script_options(check);
  if (!options) return 0;
  const bool channels = bridge::channels_allowed(check.cmd, *options);
  std::string payload_json = support::json::serialize(bridge::script_message_payload(check));
  access::CommandRequest request = bridge::script_message_request(check, page);

  // The refusal names the command; the page's own payload comes back as an ok result.
  (void)bridge::script_message_answer(access::CommandResult::error("Command " + request.cmd + " not allowed by ACL"),
                                    callback, error, channels, &queue);
  (void)bridge::script_message_answer(access::CommandResult::json(payload_json), callback, error, channels, &queue);
  (void)bridge::script_message_answer(access::CommandResult::json(payload_json), callback, error, false, nullptr);
  // Queued bodies are for the page to fetch; nobody does here, so drop them.
  for (std::uint32_t id = 0; queue.size() > 0 && id < 1u << 20; ++id) (void)queue.take(id);
  return 0;
}
