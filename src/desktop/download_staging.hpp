#pragma once
// A download's way into the user's folder. The engine writes into a private staging folder
// beside the chosen file; only a finished download is moved to the chosen name, so no end
// (a failure, a kill) leaves half a file there or costs the user the file that was there.
// A record in the program's data directory names each staging folder while it is in use,
// so that the next start can remove the folders of a program that was killed.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvo::desktop {

inline constexpr std::string_view kStagingPrefix = ".talvo-download-";  // + 6 mkdtemp characters

// True for an absolute path whose last part is one of our staging folders' names.
bool is_staging_folder(std::string_view path);

// A record's file name is "<pid>-<number>": the process that made it, nullopt for any
// other name.
std::optional<long> staging_record_owner(std::string_view record_name);

// Why a download could not be saved, as the user is told.
enum class DownloadFailure {
  NoSpace,          // the file system is full
  NoPermission,     // the folder cannot be written (also read-only file systems)
  NameTaken,        // a file of the chosen name appeared after the dialog closed
  ConnectionEnded,  // the network failed mid-download
  CancelledBySite,  // the engine ended it, not the user nor this program
  Other,
};

DownloadFailure failure_from_errno(int error);

// The file system calls of a move; each returns 0 or an errno value.
struct PlaceOperations {
  std::function<int(const std::string& from, const std::string& to)> rename;            // replaces
  std::function<int(const std::string& from, const std::string& to)> rename_noreplace;  // EEXIST when taken
  std::function<int(const std::string& from, const std::string& to)> link;
  std::function<int(const std::string& path)> create_exclusive;  // an empty file, EEXIST when taken
  std::function<int(const std::string& path)> unlink;
};

// Moves the staged file to `final_path`: replacing what is there only when `replace` (the
// user confirmed it in the dialog); otherwise a name taken meanwhile fails with EEXIST. A
// file system without no-replace renames gets a hard link (which fails just as well on a
// taken name), and one without hard links an empty file claimed exclusively and then
// replaced by the rename. Returns 0 or the errno value of the failure.
int move_into_place(const std::string& staged_path, const std::string& final_path, bool replace,
                    const PlaceOperations& ops);

}  // namespace talvo::desktop
