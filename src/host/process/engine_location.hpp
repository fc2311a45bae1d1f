#pragma once
// The one answer to "is the web engine the system's?" for this process: the working-directory
// guard, the page sandbox and the environment of the programs the wallet opens all follow it.
#include "desktop/engine_location.hpp"

namespace talvo::host {

// Where the engine library this process loaded lies (desktop::locate_engine of its canonical
// path), found once.
const desktop::EngineLocation& engine_location();

}  // namespace talvo::host
