#include "desktop/own_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace talvo::desktop {

FileFault own_file_fault(mode_t mode, uid_t owner, uid_t user) {
  if (S_ISLNK(mode)) return FileFault::SymbolicLink;
  if (S_ISDIR(mode)) return FileFault::Directory;
  if (!S_ISREG(mode)) return FileFault::NotRegular;
  if (owner != user) return FileFault::OtherOwner;
  return FileFault::None;
}

OwnFile open_own_file(const std::string& path, int flags, mode_t create_mode) {
  // O_NONBLOCK: opening a pipe or a device must not wait; O_NOCTTY: a terminal must not
  // become this process's. Neither changes anything for a regular file.
  int fd = -1;
  do {
    fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, create_mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    // With O_NOFOLLOW a link as the last component is ELOOP; a socket cannot be opened at all.
    if (err == ELOOP) return OwnFile{-1, FileFault::SymbolicLink, err};
    if (err == EISDIR) return OwnFile{-1, FileFault::Directory, err};
    if (err == ENXIO) return OwnFile{-1, FileFault::NotRegular, err};
    return OwnFile{-1, FileFault::System, err};
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return OwnFile{-1, FileFault::System, err};
  }
  if (const FileFault fault = own_file_fault(st.st_mode, st.st_uid, geteuid()); fault != FileFault::None) {
    close(fd);
    return OwnFile{-1, fault, 0};
  }
  return OwnFile{fd, FileFault::None, 0};
}

}  // namespace talvo::desktop
