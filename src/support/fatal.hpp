#pragma once
// Start-up failures end the process: one diagnostic line (thread, source position, message)
// on standard error, then SIGABRT. Nothing is retried and nothing is cleaned up.
#include <source_location>
#include <string_view>

namespace talvo::support {

[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace talvo::support
