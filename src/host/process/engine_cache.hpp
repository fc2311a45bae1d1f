#pragma once
// The engine binds the user's whole cache folder (XDG_CACHE_HOME, as GLib reports it in this
// process) read-write into every page process's sandbox: other programs' caches with it, and
// room to leave files the user's other programs read. This process's GLib reports a folder
// of the program's own instead, which holds nothing, so that is all the engine binds.

#include <string>

namespace talvo::host {

// Run before anything asks GLib for the user's cache folder (before GTK starts). The
// environment is left as it was, so the engine's processes and every program the wallet
// opens keep the user's own cache folder; a page process then writes its caches only into
// its sandbox's memory. Without a home folder nothing changes.
void give_engine_a_cache_folder_of_its_own(const std::string& identifier);

}  // namespace talvo::host
