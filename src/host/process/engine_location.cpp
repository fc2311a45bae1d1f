#include "host/process/engine_location.hpp"

#include <dlfcn.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace talvo::host {
namespace {

// The canonical path of the engine library this process loaded, or "" when unknown.
std::string engine_library() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&webkit_get_major_version), &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  return ::realpath(info.dli_fname, resolved) ? resolved : std::string{};
}

}  // namespace

const desktop::EngineLocation& engine_location() {
  static const desktop::EngineLocation where = desktop::locate_engine(engine_library());
  return where;
}

}  // namespace talvo::host
