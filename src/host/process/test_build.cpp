/*
 * Keeps one process-wide flag, false until enable_test_build sets it.
 */
#include "host/process/test_build.hpp"

namespace talvo::host {
namespace {
bool g_test_build = false;
}

void enable_test_build() { g_test_build = true; }
bool test_build() { return g_test_build; }

}  // namespace talvo::host
