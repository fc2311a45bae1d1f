#pragma once
// The benchmark build's test capability: one granted command, plugin:bench|sized, that
// answers with a body of the size the page asks for, so `make bench` can measure results of
// growing size. The shipped executables never link this.
#include <string_view>

#include "access/capability_table.hpp"
#include "access/command.hpp"
#include "bridge/channels/channel.hpp"
#include "host/process/run.hpp"

namespace talvo::bench {

inline constexpr std::string_view kSizedCommand = "plugin:bench|sized";

// Grants the command to the main window's pages at the wallet address (any path).
void grant_sized_command(access::CapabilityTableData& table, std::string_view wallet_address);

// The group "bench". Its one command takes {"kind": "json" | "raw", "size": n} and answers
// with n bytes of that kind; given a page callback as "channel" as well, it delivers the
// bytes to that callback through the callback channel (inline, or queued for the page to
// fetch) and answers null.
access::CommandGroup make_bench_group(bridge::ChannelQueue& queue, host::EvaluateInWebView evaluate);

}  // namespace talvo::bench
