#pragma once
// The zoom the user chose, kept per site (origin) in the data directory, so that the next
// start shows each site as the user left it. Only the user's zoom keys change it; the file is
// small and bounded (entries, each origin's length, the whole file), and anything else found
// under its name (damaged, another program's, too large, a symlink, a folder) is ignored
// whole, the caller saying so once.
//
// The file, text, one entry a line after the first:
//   talvo-zoom 1
//   <percent> <origin>
// percent an integer within the zoom's limits (frame_keys.hpp), origin the ASCII
// serialisation of an http or https origin. The most recently set entry is last.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace talvo::desktop {

inline constexpr const char* kZoomFileName = "zoom";
inline constexpr std::size_t kZoomMaxEntries = 200;
inline constexpr std::size_t kZoomMaxOriginBytes = 260;  // "https://" + a full domain + ":port"
inline constexpr std::size_t kZoomFileMaxBytes = 64 * 1024;  // more than the largest file written

// The origin whose zoom a page at `address` gets, or nullopt when the zoom of its documents
// is not kept (other schemes than http and https, an origin past kZoomMaxOriginBytes).
std::optional<std::string> zoom_origin_of(std::string_view address);

class ZoomLevels {
 public:
  using Entry = std::pair<std::string, int>;  // origin, percent

  std::optional<int> level_for(const std::string& origin) const;
  // The user chose `percent` for `origin`: kept as the newest entry; the default zoom is not
  // kept (the entry goes). The oldest entry makes room past kZoomMaxEntries. False when
  // nothing changed.
  bool set(const std::string& origin, int percent);
  // Ctrl+0: the entry goes. False when there was none.
  bool forget(const std::string& origin);

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;  // oldest first
};

std::string serialise_zoom_levels(const ZoomLevels& levels);
// The error says what is wrong, for the one line on standard error.
Result<ZoomLevels> parse_zoom_levels(std::string_view text);

// The file in `directory`. No file: no levels. Only the user's own regular file, opened
// without following a link (own_file.hpp), and no more of it than kZoomFileMaxBytes + 1.
Result<ZoomLevels> read_zoom_file(const std::string& directory);
// Replaces the file whole: a new file beside it (never an existing one, so no symlink is
// followed), synced, then renamed over the old name, so a crash leaves the old or the new.
Status write_zoom_file(const std::string& directory, const ZoomLevels& levels);

}  // namespace talvo::desktop
