#include "support/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include "support/main_thread.hpp"

namespace talvo::support {

namespace {

std::string thread_name() {
  if (on_main_thread()) return "main";
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0]) return name;
  return "<unnamed>";
}

// Keep only the path below the source tree, so the line reads the same on every machine.
std::string_view short_path(std::string_view file) {
  auto at = file.rfind("/src/");
  return at == std::string_view::npos ? file : file.substr(at + 1);
}

}  // namespace

void fatal(std::string_view message, std::source_location where) {
  std::string line = "talvo-wallet: fatal error in thread '" + thread_name() + "' at " +
                     std::string(short_path(where.file_name())) + ":" + std::to_string(where.line()) + ": " +
                     std::string(message) + "\n";
  std::fflush(stdout);
  // One write, so the line is not interleaved with other output.
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

}  // namespace talvo::support
