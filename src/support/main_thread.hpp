#pragma once
// The program's one threading rule: apart from the context-creation thread at start-up,
// everything runs on the main thread (the thread the process started on). State that only
// the main thread touches carries no locks; its entry points check the rule instead, so a
// break of it ends the program at once rather than racing.
#include <source_location>

namespace talvo::support {

bool on_main_thread();

// Ends the process through the fatal report when called on any other thread.
void assert_main_thread(std::source_location where = std::source_location::current());

}  // namespace talvo::support
