#pragma once
// A script injected at document start of every page, as the web view registers it.
#include <string>

namespace talvo::bridge {

struct UserScript {
  std::string source;
  bool all_frames = false;  // false: the top frame only
  std::string world;        // the script world it runs in; empty: the page's own
};

}  // namespace talvo::bridge
