#include "host/process/image_guard.hpp"

#include <dlfcn.h>
#include <glib/gi18n-lib.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace talvo::host {

namespace {

constexpr std::string_view kLibraryFolder = "/lib/x86_64-linux-gnu/";

// The canonical path of the engine library this process loaded, or "" when unknown.
std::string engine_library() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&webkit_get_major_version), &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  return ::realpath(info.dli_fname, resolved) ? resolved : std::string{};
}

}  // namespace

bool working_directory_fits_engine() {
  std::string library = engine_library();
  auto folder = library.rfind(kLibraryFolder);
  if (folder == std::string::npos || library.find('/', folder + kLibraryFolder.size()) != std::string::npos)
    return true;  // not laid out as an image's usr/ tree: the engine's own absolute paths hold
  std::string usr = library.substr(0, folder);
  if (usr.empty() || usr == "/usr") return true;  // the system's engine
  char cwd[PATH_MAX];
  char resolved[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) && ::realpath(cwd, resolved) && usr == resolved) return true;
  g_autofree gchar* line = g_strdup_printf(
      _("TALVO Wallet runs from its application image only with the image's folder %s as its working "
        "directory; start it through the image's AppRun."),
      usr.c_str());
  std::fprintf(stderr, "%s\n", line);
  return false;
}

}  // namespace talvo::host
