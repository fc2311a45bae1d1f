#pragma once
// The browser-test executable switches on the few settings a test may lower (never raise)
// through its environment, before anything else runs; the shipped executable never does, so
// no environment of a user's can reach them.

namespace talvo::host {

void enable_test_build();
bool test_build();

}  // namespace talvo::host
