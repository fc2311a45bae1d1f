#include "host/process/process_prep.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/fatal.hpp"

namespace talvo::host {

namespace {

// Replaces the closed descriptors, in order. The first replacement opens /dev/null, which
// takes the lowest free number, i.e. the closed one; later ones duplicate it.
void reopen(const bool (&closed)[3]) {
  int null_fd = -1;
  for (int fd = 0; fd < 3; ++fd) {
    if (!closed[fd]) continue;
    int got = -1;
    if (null_fd >= 0) got = ::fcntl(null_fd, F_DUPFD, fd);
    if (got < 0) got = ::open("/dev/null", O_RDWR);
    if (got < 0) std::abort();
    if (got != fd) {
      // Only possible if a lower descriptor was closed behind our back; put it where it belongs.
      if (::dup2(got, fd) < 0) std::abort();
      ::close(got);
      got = fd;
    }
    if (null_fd < 0) null_fd = got;
  }
}

}  // namespace

void repair_standard_descriptors() {
  pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  bool closed[3] = {false, false, false};
  for (;;) {
    if (::poll(fds, 3, 0) >= 0) {
      for (int i = 0; i < 3; ++i) closed[i] = (fds[i].revents & POLLNVAL) != 0;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == ENOMEM || errno == EINVAL) {
      for (int i = 0; i < 3; ++i) closed[i] = ::fcntl(i, F_GETFD) == -1 && errno == EBADF;
      break;
    }
    std::abort();
  }
  reopen(closed);
}

void ignore_sigpipe() {
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) support::fatal("failed to set the SIGPIPE handler to ignore");
}

}  // namespace talvo::host
