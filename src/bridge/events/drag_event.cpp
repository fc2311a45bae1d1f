/*
 * Turns URIs into decoded paths, keeping their order and duplicates.
 */
#include "bridge/events/drag_event.hpp"

#include "support/percent.hpp"

namespace talvo::bridge {

std::vector<std::string> paths_from_uris(const std::vector<std::string_view>& uris) {
  std::vector<std::string> out;
  constexpr std::string_view file = "file://";
  for (std::string_view u : uris) {
    if (u.substr(0, file.size()) == file) u.remove_prefix(file.size());
    if (u.empty()) continue;
    out.push_back(support::percent_decode(u));
  }
  return out;
}

}  // namespace talvo::bridge
