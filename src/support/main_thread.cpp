#include "support/main_thread.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include "support/fatal.hpp"

namespace talvo::support {

// On Linux the thread the process started on has the process id as its thread id.
bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

void assert_main_thread(std::source_location where) {
  if (!on_main_thread()) fatal("called off the main thread", where);
}

}  // namespace talvo::support
