#pragma once
// Where the program's translation catalogues are, found from the program's own file alone:
// no environment variable or page can point the program at other catalogues.
#include <optional>
#include <string>
#include <string_view>

namespace talvo::desktop {

// Installed as <prefix>/bin/<exe> (also inside an application image, <root>/usr/bin/<exe>):
// <prefix>/share/locale. Anywhere else, a build tree: <folder of exe>/locale. Nothing for a
// path that is not absolute.
std::optional<std::string> locale_directory(std::string_view executable_path);

}  // namespace talvo::desktop
