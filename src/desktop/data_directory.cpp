/*
 * Chooses the directory for a web view and creates directories on disk; the first function only
 * computes a path, the second makes one exist.
 */
#include "desktop/data_directory.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace talvo::desktop {

std::optional<std::string> data_directory_for(const context::WindowRecord& record,
                                              const std::string& identifier,
                                              const DirectoryEnvironment& env) {
  if (record.data_directory) return *record.data_directory;
  // LocalData does not use the package name, so it stays empty here. The resolver's error text is
  // lost in the nullopt.
  auto dir = resolve_directory(static_cast<int>(BaseDirectory::LocalData), identifier, env,
                               AppNames{identifier, {}});
  if (!dir) return std::nullopt;
  return *dir;
}

Status create_directory_tree(const std::string& path) {
  auto failed = [&](const std::string& at, int err) -> Status {
    return make_error("failed to create directory " + at + ": " + std::strerror(err));
  };
  if (path.empty()) return make_error("failed to create directory: empty path");
  // Walk down from the root, creating each missing component.
  for (size_t pos = 1;; ++pos) {
    pos = path.find('/', pos);
    const std::string part = path.substr(0, pos);
    // "/a//b" gives the prefixes "/a", "/a/" and "/a//b"; one that ends in a slash names nothing
    // new and is skipped.
    if (!part.empty() && part.back() != '/') {
      if (mkdir(part.c_str(), 0700) != 0) {
        // Saved before stat can overwrite errno. EEXIST is accepted only if stat, which follows
        // symbolic links, finds a directory.
        const int err = errno;
        struct stat st {};
        if (err != EEXIST) return failed(part, err);
        if (stat(part.c_str(), &st) != 0) return failed(part, errno);
        if (!S_ISDIR(st.st_mode)) return failed(part, ENOTDIR);
      }
    }
    if (pos == std::string::npos) break;
  }
  return ok_status();
}

}  // namespace talvo::desktop
