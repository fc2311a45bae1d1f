#pragma once
// The directory a web view keeps its site data, cache and cookie file in.
#include <optional>
#include <string>

#include "context/window_record.hpp"
#include "desktop/directories.hpp"
#include "support/result.hpp"

namespace talvo::desktop {

// The record's data directory when it names one, otherwise LocalData joined with the
// identifier; nullopt when no home directory can be found.
std::optional<std::string> data_directory_for(const context::WindowRecord& record,
                                              const std::string& identifier,
                                              const DirectoryEnvironment& env);

// Creates `path` and its missing parents. New directories get mode 0700: they hold the
// user's session cookies. Existing ones are left as they are. The error names the path
// and the operating system's reason.
Status create_directory_tree(const std::string& path);

}  // namespace talvo::desktop
