/*
 * Serves queued channel data through a command: the id comes from a request header, and the queue
 * entry taken for it becomes the answer. A missing or malformed id gives the same error.
 */
#include "host/channel_group.hpp"

#include <cstdint>
#include <string>

namespace talvo::host {

namespace {
// Optional '+', then decimal digits, at most 4294967295 (the bridge's identifier form).
bool parse_channel_id(std::string_view text, std::uint32_t& out) {
  // Only one sign is dropped: "+7" gives 7, while "+" and "++7" fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps v far from 64-bit overflow; 4294967296 fails at its last
    // digit.
    if (v > 0xFFFFFFFFull) return false;
  }
  out = static_cast<std::uint32_t>(v);
  return true;
}
}  // namespace

access::CommandResult fetch_channel_data(ChannelQueue& queue, const access::CommandRequest& request) {
  const std::string* header = request.header(kChannelIdHeader);
  std::uint32_t id = 0;
  if (!header || !parse_channel_id(*header, id)) return access::CommandResult::error(kMissingChannelIdText);
  auto body = queue.take(id);
  if (!body) return access::CommandResult::error(kDataNotFoundText);
  return access::CommandResult{true, std::move(*body)};
}

access::CommandGroup make_channel_group(ChannelQueue& queue) {
  access::CommandGroup group;
  group.name = std::string(kChannelGroupName);
  // The command holds a reference to the queue, which must outlive the group.
  group.commands.emplace("fetch", [&queue](const access::Invocation& call, access::Responder respond) {
    respond(fetch_channel_data(queue, call.request));
  });
  return group;
}

}  // namespace talvo::host
