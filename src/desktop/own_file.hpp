#pragma once
// The files the program reads or locks in the data directory must be the user's own regular
// files, opened without following a link. A link, a directory, a pipe or a file another user
// put there would let a local process choose what the program locks or reads: a lock that
// locks nothing, a "cookie file" that is a gigabyte or a pipe that never ends.
#include <sys/types.h>

#include <string>

namespace talvo::desktop {

enum class FileFault { None, SymbolicLink, Directory, NotRegular, OtherOwner, System };

// What keeps a file of this type (st_mode) and owner from being `user`'s own regular file.
FileFault own_file_fault(mode_t mode, uid_t owner, uid_t user);

struct OwnFile {
  int fd = -1;  // open when fault is None; the caller closes it
  FileFault fault = FileFault::None;
  int error = 0;  // the errno of a System fault
};

// Opens `path` with `flags` (O_RDONLY, or O_RDWR | O_CREAT with `create_mode`) never through a
// link and never waiting on a pipe or a device, close-on-exec, and checks what it opened
// belongs to the effective user and is a regular file.
OwnFile open_own_file(const std::string& path, int flags, mode_t create_mode = 0600);

}  // namespace talvo::desktop
