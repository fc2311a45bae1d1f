/*
 * Takes an exclusive flock on the lock file by polling until a deadline, and ties the lock to a
 * descriptor that a move-only object closes.
 */
#include "desktop/data_directory_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
  // Close-on-exec: the engine's processes must not carry the lock past the program's end.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockRefused{false, path + ": " + std::strerror(errno)};
  // Owns the descriptor from here on, so each refusal below closes it.
  DataDirectoryLock lock(fd);
  constexpr std::chrono::milliseconds kStep{50};
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return LockRefused{false, path + ": " + std::strerror(err)};
    // Tested after the attempt, so a zero wait still tries once; a wait of 120 ms tries at about
    // 0, 50, 100 and 150 ms.
    if (std::chrono::steady_clock::now() >= deadline) return LockRefused{true, {}};
    std::this_thread::sleep_for(kStep);
  }
}

}  // namespace talvo::desktop
