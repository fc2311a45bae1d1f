#pragma once
// The network process's memory limit. Every page's network traffic, cookies, caches and the
// Blobs pages make live in it, and the engine's default never ends it: a page that wraps
// buffers in Blobs and drops the buffers moves that memory out of its own process, past its
// own limit, into this one (1.6 GiB were seen held there). So it gets the same limit as a
// page process (desktop/page_memory_limit.hpp): the engine frees its caches as it nears the
// limit, and the program looks at it ten times a second and ends it past the limit. The
// engine starts a new one at once; what the old one held for the pages (their Blobs, their
// connections) is gone, so the pages are loaded again (page_recovery.hpp).
#include <functional>

namespace talvo::host {

// Before the first website data manager is made: the engine's memory-pressure settings for
// network processes (it applies them only to those made afterwards).
void limit_network_processes();

// Watches the program's network processes from now on (main thread, once): `on_end` is called
// on the main thread when one ends, with whether the program ended it past its limit.
void watch_network_processes(std::function<void(bool exceeded_limit)> on_end);

}  // namespace talvo::host
