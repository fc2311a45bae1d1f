#pragma once
// Runs a piece of start-up work on a thread of its own with a large stack and waits for it.
#include <functional>
#include <string>

namespace talvo::host {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "gen-context";

// Runs `work` on a new thread named kContextThreadName whose stack is 8 MiB (or the system
// minimum when larger) and joins it. A thread that cannot be created is fatal.
void run_on_context_thread(std::function<void()> work);

}  // namespace talvo::host
