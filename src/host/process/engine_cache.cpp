#include "host/process/engine_cache.hpp"

#include <glib.h>

#include <cstdlib>
#include <optional>

#include "desktop/data_directory.hpp"
#include "desktop/directories.hpp"

namespace talvo::host {
namespace {

constexpr const char* kCacheVariable = "XDG_CACHE_HOME";
constexpr const char* kEngineFolder = "engine";

}  // namespace

void give_engine_a_cache_folder_of_its_own(const std::string& identifier) {
  const auto env = desktop::system_directory_environment();
  auto folder = desktop::resolve_directory(static_cast<int>(desktop::BaseDirectory::AppCache), kEngineFolder, env,
                                           desktop::AppNames{identifier, {}});
  if (!folder) return;
  // Where it cannot be made, the engine finds no folder to bind: still none of the user's.
  (void)desktop::create_directory_tree(*folder);
  const char* before = std::getenv(kCacheVariable);
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  g_setenv(kCacheVariable, folder->c_str(), TRUE);
  // GLib reads the variable once and keeps the answer for the life of the process.
  (void)g_get_user_cache_dir();
  if (saved)
    g_setenv(kCacheVariable, saved->c_str(), TRUE);
  else
    g_unsetenv(kCacheVariable);
}

}  // namespace talvo::host
