/*
 * Decides whether two processes run the same executable, working from their /proc folders. The exe
 * links are opened and compared by content first; when that gives no match, the link texts are
 * compared instead, which counts only inside one mount namespace. A failed read never counts as a
 * match.
 */
#include "host/process/program_identity.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::host {
namespace {

constexpr std::string_view kDeleted = " (deleted)";

// pread leaves the descriptor's own position alone and may return less than asked, hence the loop.
// End of file before size bytes counts as failure.
bool read_fully(int fd, char* buffer, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, buffer + done, size - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// readlink adds no terminator and cuts long targets silently, so the length comes from n and a
// completely filled buffer is refused as possibly cut.
std::optional<std::string> link_target(const std::string& path) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// Not copyable, since two owners would close the same number twice. A failed open leaves -1, which
// callers test for.
class Fd {
 public:
  explicit Fd(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool same_file_content(int a, int b) {
  struct stat sa {}, sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (sa.st_size != sb.st_size) return false;
  constexpr size_t kPiece = 256 * 1024;
  std::vector<char> pa(kPiece), pb(kPiece);
  // A 600 KiB file goes in pieces of 256, 256 and 88 KiB.
  for (off_t at = 0; at < sa.st_size;) {
    const size_t n = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(kPiece), sa.st_size - at));
    if (!read_fully(a, pa.data(), n, at) || !read_fully(b, pb.data(), n, at)) return false;
    if (std::memcmp(pa.data(), pb.data(), n) != 0) return false;
    at += static_cast<off_t>(n);
  }
  return true;
}

bool same_program(const std::string& own_process, const std::string& other_process) {
  const std::string own_exe = own_process + "/exe";
  const std::string other_exe = other_process + "/exe";
  const Fd mine(own_exe);
  const Fd theirs(other_exe);
  // A failed open or differing bytes is not yet a no: the path check below still decides.
  if (mine.get() >= 0 && theirs.get() >= 0 && same_file_content(mine.get(), theirs.get())) return true;
  // Updated while one of them ran: the links name the same path, the older one marked
  // deleted. A path means the same file only within one mount namespace: in a namespace of
  // its own a process may mount any file at this program's path.
  const auto own_ns = link_target(own_process + "/ns/mnt");
  const auto their_ns = link_target(other_process + "/ns/mnt");
  if (!own_ns || !their_ns || *own_ns != *their_ns) return false;
  const auto own_path = link_target(own_exe);
  const auto their_path = link_target(other_exe);
  if (!own_path || !their_path) return false;
  // "/opt/a (deleted)" and "/opt/a" both come out as "/opt/a".
  const auto undeleted = [](std::string_view path) {
    return path.ends_with(kDeleted) ? path.substr(0, path.size() - kDeleted.size()) : path;
  };
  return undeleted(*own_path) == undeleted(*their_path);
}

bool runs_this_program(pid_t pid) {
  if (pid <= 0) return false;
  return same_program("/proc/self", "/proc/" + std::to_string(pid));
}

}  // namespace talvo::host
