/*
 * Sorts the engine library's path into system, image or other by its text alone, trying the Debian
 * library folder first and the system prefixes after it.
 */
#include "desktop/engine_location.hpp"

namespace talvo::desktop {
namespace {

// The build machine's Debian library folder (cmake/Multiarch.cmake).
constexpr std::string_view kLibraryFolder = "/lib/" TALVO_MULTIARCH "/";

}  // namespace

EngineLocation locate_engine(std::string_view library) {
  if (library.empty() || library.front() != '/') return {};
  const auto folder = library.rfind(kLibraryFolder);
  // The file must sit in that folder itself: /tmp/x/usr/lib/<folder>/a.so gives /tmp/x/usr, while
  // one in a subfolder falls through to the prefixes below.
  const bool directly_in = folder != std::string_view::npos &&
                           library.find('/', folder + kLibraryFolder.size()) == std::string_view::npos &&
                           folder + kLibraryFolder.size() < library.size();
  if (directly_in) {
    const std::string_view usr = library.substr(0, folder);
    // Debian's merged /usr: /lib is /usr/lib.
    if (usr.empty() || usr == "/usr") return {};
    return {EngineOrigin::Image, std::string(usr)};
  }
  if (library.starts_with("/usr/") || library.starts_with("/lib/") || library.starts_with("/lib64/")) return {};
  return {EngineOrigin::Other, {}};
}

}  // namespace talvo::desktop
