/*
 * Fills a buffer with randomness from the operating system, looping over partial reads until it is
 * full. fill_random uses getrandom, or reads /dev/urandom through one shared descriptor when a
 * probe finds that call unavailable. The probe's answer and the descriptor are settled on first
 * use and kept. After an error the buffer may be partly filled.
 */
#include "support/random_source.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

namespace talvo::support {

namespace {

std::string os_error(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

bool getrandom_usable() {
  // A zero-length call tells whether the kernel (or a sandbox) lets us use the call at all.
  static const bool usable = [] {
    if (::getrandom(nullptr, 0, 0) == 0) return true;
    // Other errors still count as usable, so fill_random makes the real call and reports what it
    // returns.
    return errno != ENOSYS && errno != EPERM;
  }();
  return usable;
}

// /dev/urandom, opened once, only after the pool is initialised (/dev/random readable).
Result<int> urandom_fd() {
  static std::once_flag once;
  static int fd = -1;
  // Kept beside fd because the open is tried once: later callers get the same failure text, not a
  // new attempt.
  static int err = 0;
  std::call_once(once, [] {
    int random = ::open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (random < 0) {
      err = errno;
      return;
    }
    pollfd p{random, POLLIN, 0};
    // The wait has no time limit, and a signal merely restarts it.
    while (::poll(&p, 1, -1) < 0) {
      if (errno != EINTR) {
        err = errno;
        ::close(random);
        return;
      }
    }
    ::close(random);
    fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) err = errno;
  });
  if (fd < 0) return make_error(os_error("cannot open /dev/urandom", err));
  return fd;
}

}  // namespace

Status fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  if (getrandom_usable()) {
    while (done < out.size()) {
      ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return make_error(os_error("getrandom failed", errno));
      }
      done += static_cast<std::size_t>(n);
    }
    return ok_status();
  }
  auto fd = urandom_fd();
  if (!fd) return make_error(fd.error());
  while (done < out.size()) {
    ssize_t n = ::read(*fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error("reading /dev/urandom failed", errno));
    }
    // A zero-byte read leaves done unchanged, so without this check the loop would never end.
    if (n == 0) return make_error("reading /dev/urandom failed: unexpected end of file");
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

}  // namespace talvo::support
