#pragma once
// What every page process of a web context starts with: a memory limit the engine ends it
// at (desktop/page_memory_limit.hpp), and the engine's sandbox, so a page process reaches
// none of the user's files (its mount namespace holds the system's libraries and data, and of
// the data directory only what the engine itself gives it).
#include <webkit2/webkit2.h>

namespace talvo::host {

// A new web context on `manager` (nullptr: the engine's default data manager) whose page
// processes have the memory limit and, where it can start, the sandbox. Where it cannot
// (an engine carried by an application image, no bubblewrap, no user namespaces for it, no
// local display socket) pages run without one, and standard error says so once.
WebKitWebContext* new_page_context(WebKitWebsiteDataManager* manager);

}  // namespace talvo::host
