/*
 * Answers a page's fetch by reading the channel id from a request header and taking the body out
 * of the queue, so a second fetch of the same id gets the data-not-found error.
 */
#include "bridge/channels/channel_group.hpp"

#include <cstdint>
#include <string>

#include "support/decimal.hpp"

namespace talvo::bridge {

access::CommandResult fetch_channel_data(ChannelQueue& queue, const access::CommandRequest& request) {
  const std::string* header = request.header(kChannelIdHeader);
  auto id = header ? support::parse_u32_decimal(*header, true) : std::nullopt;
  // A header that does not parse gets the same error as an absent one.
  if (!id) return access::CommandResult::error(kMissingChannelIdText);
  auto body = queue.take(*id);
  if (!body) return access::CommandResult::error(kDataNotFoundText);
  return access::CommandResult{true, std::move(*body)};
}

access::CommandGroup make_channel_group(ChannelQueue& queue) {
  access::CommandGroup group;
  group.name = std::string(kChannelGroupName);
  group.commands.emplace("fetch", [&queue](const access::Invocation& call, access::Responder respond) {
    respond(fetch_channel_data(queue, call.request));
  });
  return group;
}

}  // namespace talvo::bridge
