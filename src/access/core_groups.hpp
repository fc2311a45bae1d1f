#pragma once
// Names of the command groups the window shell registers, in registration order.
#include <array>
#include <string_view>

namespace talvo::access {

inline constexpr std::array<std::string_view, 8> kCoreGroupNames = {
    "path", "event", "window", "webview", "app", "resources", "image", "menu"};
// Registered after the core groups and the shell's shared state.
inline constexpr std::string_view kChannelGroupName = "__SHELL_CHANNEL__";

}  // namespace talvo::access
