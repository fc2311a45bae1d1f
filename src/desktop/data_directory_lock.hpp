#pragma once
// One engine per data directory: two engines over the same site data lose writes silently.
// The lock is an flock on a file in the directory, held for the life of the process. The
// kernel drops it when the process ends, however it ends, so a crash leaves no stale lock.
// The file must be the user's own regular file (own_file.hpp): a link or a directory there
// would give each program a lock of its own, and two programs would share the profile.
#include <chrono>
#include <string>
#include <variant>

#include "desktop/own_file.hpp"

namespace talvo::desktop {

inline constexpr const char* kLockFileName = "lock";

// Owns the locked descriptor; the lock goes with it. Move-only.
class DataDirectoryLock {
 public:
  DataDirectoryLock() = default;
  explicit DataDirectoryLock(int fd) : fd_(fd) {}
  DataDirectoryLock(DataDirectoryLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DataDirectoryLock& operator=(DataDirectoryLock&& other) noexcept;
  DataDirectoryLock(const DataDirectoryLock&) = delete;
  DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;
  ~DataDirectoryLock();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class LockRefusal {
  HeldElsewhere,  // another process holds it
  Unusable,       // the lock file is not the user's own regular file, or cannot be opened
  Unsupported,    // the file system has no locks
};

struct LockRefused {
  LockRefusal kind = LockRefusal::HeldElsewhere;
  std::string path;                   // the lock file
  FileFault fault = FileFault::None;  // for Unusable
  int error = 0;                      // the errno of a System fault or of Unsupported
};

// Takes the lock on `directory` (which must exist). A holder that lets go within `wait` (a
// program still closing as the next one starts) is waited for; one that holds on is refused.
std::variant<DataDirectoryLock, LockRefused> lock_data_directory(const std::string& directory,
                                                                 std::chrono::milliseconds wait);

}  // namespace talvo::desktop
