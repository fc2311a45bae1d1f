#pragma once
// The directory table: a code (as pages send it) to an absolute directory of this user.
// Pure: the environment, the account record and file reading are injected, so the
// resolver can be tested with a fake environment.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace talvo::desktop {

enum class BaseDirectory : int {
  Audio = 1, Cache, Config, Data, LocalData, Document, Download, Picture, Public, Video,
  Resource, Temp, AppConfig, AppData, AppLocalData, AppCache, AppLog, Desktop, Executable,
  Font, Home, Runtime, Template,
};

struct DirectoryEnvironment {
  // getenv: nullopt when unset.
  std::function<std::optional<std::string>(const std::string& name)> getenv;
  // The home directory of the current user's account record, nullopt when there is none.
  std::function<std::optional<std::string>()> account_home;
  // Whole file contents, nullopt when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  // Absolute path of the running executable, nullopt when unknown.
  std::function<std::optional<std::string>()> executable_path;
};

// The real process environment (getenv, getpwuid_r, the file system, /proc/self/exe).
DirectoryEnvironment system_directory_environment();

struct AppNames {
  std::string identifier;    // e.g. "com.talvo.wallet"
  std::string package_name;  // e.g. "talvo-wallet" (names the resource directory)
};

// Resolves `code` (1..23) and appends `relative` when it is not empty. Fails with a text
// saying what is missing when the base cannot be determined, or for an unknown code.
Result<std::string> resolve_directory(int code, std::string_view relative,
                                      const DirectoryEnvironment& env, const AppNames& app);

// Home: HOME when set and non-empty, else the account record's home directory.
std::optional<std::string> home_directory(const DirectoryEnvironment& env);

// Parses one XDG_<name>_DIR entry of a user-dirs.dirs text ("$HOME/..." or absolute).
// An entry equal to `home` counts as absent.
std::optional<std::string> user_dirs_entry(std::string_view text, std::string_view name,
                                           std::string_view home);

}  // namespace talvo::desktop
