#pragma once
// The process entry's run sequence.
#include <string_view>

#include "context/asset_table.hpp"

namespace talvo::host {

// Prepares the process, builds the application context, opens the configured windows and
// runs the event loop until the last window is gone. Returns the exit status (0); start-up
// failures end the process through the fatal report instead.
int run(int argc, char** argv, std::string_view wallet_address, const context::AssetTable& assets);

}  // namespace talvo::host
