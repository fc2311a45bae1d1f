#include "support/main_thread.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include "support/fatal.hpp"

namespace talvo::support {

// On Linux the thread the process started on has the process id as its thread id. A
// thread's answer never changes, so each thread asks the kernel once: the check guards
// every command, and two system calls per command were its whole cost.
bool on_main_thread() {
  thread_local const bool main = ::syscall(SYS_gettid) == ::getpid();
  return main;
}

void assert_main_thread(std::source_location where) {
  if (!on_main_thread()) fatal("called off the main thread", where);
}

}  // namespace talvo::support
