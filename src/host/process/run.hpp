#pragma once
// The process entry's run sequence.
#include <functional>
#include <string>
#include <string_view>

#include "access/capability_table.hpp"
#include "access/command.hpp"
#include "bridge/channels/channel.hpp"
#include "context/asset_table.hpp"

namespace talvo::host {

// Evaluates a script in the web view of a label; nothing when there is none.
using EvaluateInWebView = std::function<void(std::string_view webview_label, std::string script)>;

// What a measuring build adds to the shell: grants in the capability table, and one command
// group of its own that may answer through the channel-data queue. The shipped executables
// add nothing; the only additions are the benchmark build's (bench/wallet/).
struct ShellAdditions {
  std::function<void(access::CapabilityTableData&)> grant;
  std::function<access::CommandGroup(bridge::ChannelQueue&, EvaluateInWebView)> group;
};

// Prepares the process, builds the application context, opens the configured windows and
// runs the event loop until the last window is gone. Returns the exit status (0); start-up
// failures end the process through the fatal report instead.
int run(int argc, char** argv, std::string_view wallet_address, const context::AssetTable& assets,
        const ShellAdditions* additions = nullptr);

}  // namespace talvo::host
