#pragma once
// Names of the command groups the window shell registers, in registration order.
#include <array>
#include <string_view>

namespace talvo::access {

inline constexpr std::array<std::string_view, 8> kCoreGroupNames = {
    "path", "event", "window", "webview", "app", "resources", "image", "menu"};
// The bridge's own group, registered after the core groups and the shell's shared state,
// and its one command: "plugin:" + group + "|fetch". Spelled once; the group name is cut
// from the command name.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__SHELL_CHANNEL__|fetch";
inline constexpr std::string_view kChannelGroupName =
    kChannelFetchCommand.substr(7, kChannelFetchCommand.size() - 7 - 6);
static_assert(kChannelFetchCommand.starts_with("plugin:") && kChannelFetchCommand.ends_with("|fetch"));

}  // namespace talvo::access
