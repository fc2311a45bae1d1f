#pragma once
// One program per profile. Two engines over one data directory lose the user's site data,
// so a second start either hands over to the running program (over the session bus) or, when
// it cannot, ends before it creates a web context; the data-directory lock covers starts the
// bus cannot see (no bus, another bus, a program still closing).
//
// The bus name is only a meeting point: any local process may take it first. So a hand-over
// goes only to a process that runs this program's executable (program_identity.hpp), by its
// unique connection, and counts only when that program answers that it brought its window
// forward; the running program in turn answers only this program. Anything else ends the
// start with one line and status 1.
#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.hpp"
#include "desktop/data_directory_lock.hpp"

namespace talvo::host {

// The data directories of the windows opened at start, created if missing (one that cannot
// be made is left to the web view's own creation, which reports it).
std::vector<std::string> start_data_directories(const context::ConfigRecord& config);

struct InstanceClaim {
  enum class Outcome {
    Run,         // this is the program (it holds the name, or there is no bus)
    HandedOver,  // the running program brought its window forward: end with status 0
    Refused,     // end with `line` and status 1
  };
  Outcome outcome = Outcome::Run;
  std::string line;
};

// Claims the name `identifier` on the session bus, after exporting the method a later start
// calls there; `present` brings the windows forward and says whether there was one. When a
// program already holds the name, hands over to it (waiting a few seconds at most).
InstanceClaim claim_instance_name(const std::string& identifier, const std::vector<std::string>& data_directories,
                                  std::function<bool()> present);

// The program is winding down: lets go of the application's name on the bus, so that a start
// arriving now becomes the next program itself (it waits for the data directory) instead of
// handing over to one that will never show a window.
void release_instance_name(GApplication* app);

// Locks each of `directories`. Returns the line to print when another program holds one or a
// lock file is not the user's own regular file (nothing is locked then); on a file system
// without locks the program runs as it would without the lock, and says so.
std::optional<std::string> lock_data_directories(const std::vector<std::string>& directories,
                                                 std::vector<desktop::DataDirectoryLock>& held);

}  // namespace talvo::host
