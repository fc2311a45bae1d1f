#pragma once
// What the save dialog of a download proposes: a file name made safe from the one the page
// (or its server) suggested, and the folder the dialog opens in. The user still chooses;
// these only keep the proposal from being a trap.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/directories.hpp"

namespace talvo::desktop {

// Used when nothing of the suggested name is left.
inline constexpr std::string_view kFallbackDownloadName = "download";

// One file name, never a path: valid UTF-8 (ill-formed bytes become U+FFFD), no path
// separators, control or direction-changing characters (each becomes "_"), no invisible
// ones (line and paragraph separators, other format characters, fillers: dropped), every
// run of white space one space, no leading dot (no hidden file, no "." or ".."), no leading
// or trailing white space, no trailing dots, at most 244 bytes with the extension kept (the
// engine's ".wkdownload" must still fit in 255). Empty or nothing left: kFallbackDownloadName.
std::string sanitise_download_name(std::string_view suggested);

// The user's download directory when it resolves and is a directory, else the home
// directory when that is one, else nullopt (the dialog's own default).
std::optional<std::string> proposed_download_folder(const DirectoryEnvironment& env,
                                                    const std::function<bool(const std::string&)>& is_directory);

// Where a download comes from, as its save dialog says: the origin of the download's own
// address (for a blob: address, of the one inside), else that of the page that started it
// (a data: address has none); "" when neither has one.
std::string download_source_origin(std::string_view download_uri, std::string_view page_uri);

// A folder as a notice names it: the home directory and what is under it start with "~".
std::string folder_for_display(std::string_view folder, const std::optional<std::string>& home);

}  // namespace talvo::desktop
