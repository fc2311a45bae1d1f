#include "host/process/image_guard.hpp"

#include <glib/gi18n-lib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "host/process/engine_location.hpp"

namespace talvo::host {

bool working_directory_fits_engine() {
  const desktop::EngineLocation& engine = engine_location();
  // The system's engine, or one not laid out as an image's: its own absolute paths hold.
  if (engine.origin != desktop::EngineOrigin::Image) return true;
  char cwd[PATH_MAX];
  char resolved[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) && ::realpath(cwd, resolved) && engine.usr == resolved) return true;
  g_autofree gchar* line = g_strdup_printf(
      _("TALVO Wallet runs from its application image only with the image's folder %s as its working "
        "directory; start it through the image's AppRun."),
      engine.usr.c_str());
  std::fprintf(stderr, "%s\n", line);
  return false;
}

}  // namespace talvo::host
