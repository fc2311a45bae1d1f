/*
 * Recognises staging folder names and record names, sorts errno values into the reasons a user is
 * told, and moves a finished download to its chosen name. Nothing here keeps state. The move
 * reaches the file system only through the caller's PlaceOperations, and its errno result is of
 * the kind failure_from_errno takes.
 */
#include "desktop/download_staging.hpp"

#include <cerrno>

namespace talvo::desktop {
namespace {

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_digits(std::string_view s) {
  // With at most 18 digits the sum in staging_record_owner cannot overflow a 64-bit long.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The calls that say "this file system cannot do that", as opposed to a real failure.
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM; }

}  // namespace

bool is_staging_folder(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  const std::string_view name = path.substr(path.rfind('/') + 1);
  if (name.size() != kStagingPrefix.size() + 6 || name.substr(0, kStagingPrefix.size()) != kStagingPrefix) return false;
  for (char c : name.substr(kStagingPrefix.size()))
    if (!is_alnum(c)) return false;
  return true;
}

std::optional<long> staging_record_owner(std::string_view record_name) {
  const auto dash = record_name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = record_name.substr(0, dash);
  // The split is at the first dash, so "12-3-4" leaves "3-4", which is not all digits and is
  // refused.
  if (!is_digits(pid) || !is_digits(record_name.substr(dash + 1))) return std::nullopt;
  long value = 0;
  for (char c : pid) value = value * 10 + (c - '0');
  if (value <= 0) return std::nullopt;
  return value;
}

DownloadFailure failure_from_errno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DownloadFailure::NoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
      return DownloadFailure::NoPermission;
    case EEXIST:
    case ENOTEMPTY:
      return DownloadFailure::NameTaken;
    default:
      return DownloadFailure::Other;
  }
}

int move_into_place(const std::string& staged_path, const std::string& final_path, bool replace,
                    const PlaceOperations& ops) {
  if (replace) return ops.rename(staged_path, final_path);
  int error = ops.rename_noreplace(staged_path, final_path);
  // Only an unsupported call moves on to the next way; EEXIST returns at once, so a taken name is
  // never replaced.
  if (error == 0 || !unsupported(error)) return error;
  error = ops.link(staged_path, final_path);
  if (error == 0 || !unsupported(error)) return error;
  // Neither: claim the name first, so that only our own empty file is ever replaced.
  if ((error = ops.create_exclusive(final_path)) != 0) return error;
  // A failed rename would leave the empty claim under the chosen name. The rename's error is
  // returned, whatever unlink gives.
  if ((error = ops.rename(staged_path, final_path)) != 0) ops.unlink(final_path);
  return error;
}

}  // namespace talvo::desktop
