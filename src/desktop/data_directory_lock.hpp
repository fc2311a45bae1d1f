#pragma once
// One engine per data directory: two engines over the same site data lose writes silently.
// The lock is an flock on a file in the directory, held for the life of the process. The
// kernel drops it when the process ends, however it ends, so a crash leaves no stale lock.
#include <chrono>
#include <string>
#include <variant>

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

struct LockRefused {
  bool held_elsewhere = false;  // another process holds it; otherwise the lock file failed
  std::string reason;           // the operating system's reason, for the second kind
};

// Takes the lock on `directory` (which must exist). A holder that lets go within `wait` (a
// program still closing as the next one starts) is waited for; one that holds on is refused.
std::variant<DataDirectoryLock, LockRefused> lock_data_directory(const std::string& directory,
                                                                 std::chrono::milliseconds wait);

}  // namespace talvo::desktop
