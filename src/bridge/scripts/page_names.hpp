#pragma once
// Names the native side and the page scripts must agree on, defined once here: the scripts
// receive them as template values, never as literals of their own.
#include <string>
#include <string_view>

#include "access/core_groups.hpp"

namespace talvo::bridge {

// The page's event-listener registry and the function the native side delivers events to.
inline constexpr std::string_view kListenersFunctionName = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObjectName = "__internal_unstable_listeners_object_id__";

// The command scheme's headers: the callback identifiers and the key the page sends, and the
// result ("ok" or "error") it reads.
inline constexpr std::string_view kCallbackHeader = "Shell-Callback";
inline constexpr std::string_view kErrorHeader = "Shell-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Shell-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Shell-Response";

// The script message's members: the key, and the flag that says the scheme was blocked.
inline constexpr std::string_view kInvokeKeyMember = "__SHELL_INVOKE_KEY__";
inline constexpr std::string_view kIpcBlockedOption = "customProtocolIpcBlocked";

// The world of the program's own in which the engine's "ipc" message handler is registered,
// and the numbers its script posts there instead of a value that is no text, or a text past
// the command limit (message_hop_world.js).
inline constexpr std::string_view kMessageWorld = "talvo-messages";
inline constexpr int kMessageNotAText = 0;
inline constexpr int kMessageTooLarge = 1;

// A name as a single-quoted script literal, the form the event scripts have always used
// (the names hold only characters that need no escape).
inline std::string quoted_name(std::string_view name) { return "'" + std::string(name) + "'"; }

// The bridge's own command group, which the channel-fetch command belongs to.
using access::kChannelGroupName;

}  // namespace talvo::bridge
