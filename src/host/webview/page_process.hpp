#pragma once
// What every page process of a web context starts with: a memory limit the engine ends it
// at (desktop/page_memory_limit.hpp).
#include <webkit2/webkit2.h>

namespace talvo::host {

// A new web context on `manager` (nullptr: the engine's default data manager) whose page
// processes have the memory limit.
WebKitWebContext* new_page_context(WebKitWebsiteDataManager* manager);

}  // namespace talvo::host
