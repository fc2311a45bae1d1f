#include "desktop/data_directory_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace talvo::desktop {

DataDirectoryLock& DataDirectoryLock::operator=(DataDirectoryLock&& other) noexcept {
  if (this != &other) {
    // Closing the old descriptor gives up the lock this object held before.
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DataDirectoryLock::~DataDirectoryLock() {
  if (fd_ >= 0) close(fd_);
}

std::variant<DataDirectoryLock, LockRefused> lock_data_directory(const std::string& directory,
                                                                 std::chrono::milliseconds wait) {
  const std::string path = directory + "/" + kLockFileName;
  // Close-on-exec (open_own_file): the engine's processes must not carry the lock past the
  // program's end.
  const OwnFile file = open_own_file(path, O_RDWR | O_CREAT, 0600);
  if (file.fault != FileFault::None) return LockRefused{LockRefusal::Unusable, path, file.fault, file.error};
  DataDirectoryLock lock(file.fd);
  constexpr std::chrono::milliseconds kStep{50};
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(file.fd, LOCK_EX | LOCK_NB) == 0) return lock;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return LockRefused{LockRefusal::Unsupported, path, FileFault::None, err};
    if (std::chrono::steady_clock::now() >= deadline) return LockRefused{LockRefusal::HeldElsewhere, path};
    std::this_thread::sleep_for(kStep);
  }
}

}  // namespace talvo::desktop
