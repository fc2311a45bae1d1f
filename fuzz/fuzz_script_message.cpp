// Commands posted to the "ipc" script message handler: the message parser, the request
// it becomes, and the answer script, with and without the callback channel.
#include <string>

#include "access/command.hpp"
#include "bridge/channels/channel.hpp"
#include "bridge/command/script_message.hpp"
#include "support/json.hpp"
#include "support/url.hpp"

using namespace talvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bridge::ChannelQueue queue;
  static const support::Url page = support::parse_url("https://wallet.talvo.app/").value();

  auto message = bridge::parse_script_message(std::string_view(reinterpret_cast<const char*>(data), size));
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
