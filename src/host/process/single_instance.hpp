#pragma once
// One program per profile. Two engines over one data directory lose the user's site data,
// so a second start either hands over to the running program (over the session bus) or, when
// it cannot, ends before it creates a web context; the data-directory lock covers starts the
// bus cannot see (no bus, another bus, a program still closing).
#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "context/app_context.hpp"
#include "desktop/data_directory_lock.hpp"

namespace talvo::host {

// For a registered application: when another process owns the application's name, asks it
// to present its window and says true (this process then ends with status 0).
bool handed_over_to_running_instance(GApplication* app);

// The program is winding down: lets go of the application's name on the bus, so that a start
// arriving now becomes the next program itself (it waits for the data directory) instead of
// handing over to one that will never show a window.
void release_instance_name(GApplication* app);

// Locks the data directory of every window opened at start. Returns the line to print when
// another program holds one (nothing is locked then); a directory that cannot be made or
// locked for another reason is left to the web view's own creation, which reports it.
std::optional<std::string> lock_data_directories(const context::ConfigRecord& config,
                                                 std::vector<desktop::DataDirectoryLock>& held);

}  // namespace talvo::host
