#pragma once
// The bridge's own command group "__SHELL_CHANNEL__": "fetch" hands out a queued body once.
#include <string_view>

#include "access/command.hpp"
#include "access/core_groups.hpp"
#include "bridge/channels/channel.hpp"

namespace talvo::bridge {

using access::kChannelGroupName;
inline constexpr std::string_view kMissingChannelIdText = "missing channel id header";
inline constexpr std::string_view kDataNotFoundText = "data not found";

// The result of fetch for a request's headers: the stored body (removed from the queue),
// or one of the two error texts above.
access::CommandResult fetch_channel_data(ChannelQueue& queue, const access::CommandRequest& request);

// The group to register last; `queue` must outlive it.
access::CommandGroup make_channel_group(ChannelQueue& queue);

}  // namespace talvo::bridge
