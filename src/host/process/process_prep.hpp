#pragma once
// Process preparation before any application code runs.

namespace talvo::host {

// Reopens closed standard descriptors (0, 1, 2) on /dev/null; aborts when that cannot be done.
void repair_standard_descriptors();

// Writing to a closed pipe or socket then fails with EPIPE instead of killing the process.
void ignore_sigpipe();

}  // namespace talvo::host
