#pragma once
// Where the web engine this process loaded comes from, told from its library's canonical
// path. The system's engine finds its helpers, and the page sandbox finds everything it
// needs, under the system's folders; an application image carries its own engine in its
// usr/ folder, whose helpers it finds relative to the working directory.
#include <string>
#include <string_view>

namespace talvo::desktop {

enum class EngineOrigin {
  System,  // in the system's library folders
  Image,   // in <usr>/lib/<the Debian library folder>/ of another tree: an image's (`usr` names it)
  Other,   // anywhere else: its helpers are where it was built for, its files the sandbox's to miss
};

struct EngineLocation {
  EngineOrigin origin = EngineOrigin::System;
  std::string usr;  // Image: the usr/ folder of the tree that carries the engine
};

// `library` is the canonical path of the engine's library; empty when it is unknown, which
// counts as the system's (nothing then points anywhere else).
EngineLocation locate_engine(std::string_view library);

}  // namespace talvo::desktop
