/*
 * Derives the catalogue folder from the executable's path by text alone, without looking at the
 * disk.
 */
#include "desktop/locale_directory.hpp"

namespace talvo::desktop {

std::optional<std::string> locale_directory(std::string_view executable_path) {
  if (executable_path.empty() || executable_path.front() != '/') return std::nullopt;
  std::string_view dir = executable_path.substr(0, executable_path.rfind('/'));
  constexpr std::string_view bin = "/bin";
  // The slash in "/bin" matters: "/usr/bin/app" gives "/usr/share/locale", but "/opt/cabin/app"
  // gives "/opt/cabin/locale".
  if (dir.size() >= bin.size() && dir.substr(dir.size() - bin.size()) == bin)
    return std::string(dir.substr(0, dir.size() - bin.size())) + "/share/locale";
  return std::string(dir) + "/locale";
}

}  // namespace talvo::desktop
