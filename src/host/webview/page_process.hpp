#pragma once
// What every page process of a web context starts with: a memory limit the engine ends it
// at (desktop/page_memory_limit.hpp), and the engine's sandbox, so a page process reaches
// none of the user's files (its mount namespace holds the system's libraries and data, and of
// the data directory only what the engine itself gives it).
#include <webkit2/webkit2.h>

#include <cstdint>

#include "desktop/engine_location.hpp"

namespace talvo::host {

// What the run sequence knows of this process that page processes depend on.
struct PageProcessSetup {
  desktop::EngineLocation engine;  // where the engine comes from (process/engine_location)
  bool test_build = false;         // the browser-test executable (process/test_build)
};

// Set once by the run sequence, before the first web context.
void set_page_process_setup(PageProcessSetup setup);

// A new web context on `manager` (nullptr: the engine's default data manager) whose page
// processes have the memory limit and, where it can start, the sandbox (with an application
// image's usr/ folder read-only when the engine is carried there). Where it cannot (an engine
// neither the system's nor an image's, no bubblewrap, no user namespaces for it, no local
// display socket, the engine's own switch set) pages run without one, and standard error
// says so once.
WebKitWebContext* new_page_context(WebKitWebsiteDataManager* manager);

// The memory limit of one of the engine's processes in MiB (desktop/page_memory_limit.hpp);
// the test build lowers it through `test_variable` in its environment.
std::uint32_t memory_limit_mib(const char* test_variable);

}  // namespace talvo::host
