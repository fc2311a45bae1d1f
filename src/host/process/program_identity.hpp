#pragma once
// Whether another process is this program. The hand-over to a running program trusts only
// a process that runs this program's own executable: any local process may take a name on
// the session bus, but only this program's file makes a process this program.
#include <sys/types.h>

#include <string>

namespace talvo::host {

// The two open files hold the same bytes: the same file, or a copy of it (an application
// image mounts its files anew at every start).
bool same_file_content(int a, int b);

// The process at `other_process` (a /proc/PID folder) runs the executable of the one at
// `own_process`: the same file, a file of the same bytes, or, in the same mount namespace, the
// file at the same path before or after an update replaced it (the link of the older one then
// shows it as deleted).
bool same_program(const std::string& own_process, const std::string& other_process);

// Process `pid` runs this program's executable, as same_program says. False when that
// cannot be read (another user's process, a process gone).
bool runs_this_program(pid_t pid);

}  // namespace talvo::host
