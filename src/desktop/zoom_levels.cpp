/*
 * Keeps a list of zoom percentages by web origin and moves it to and from a small text file. An
 * address is first reduced to its origin, which is the key for looking up, setting and forgetting
 * a level. Reading loads the file into memory with a size bound and hands it to the parser, which
 * refuses the whole text at the first bad line. The parser fills the list through the same set
 * call the program uses, so file order, oldest first, becomes list order. Writing serialises the
 * list to a temporary file and renames that into place.
 */
#include "desktop/zoom_levels.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "desktop/frame_keys.hpp"
#include "desktop/own_file.hpp"
#include "support/url.hpp"

namespace talvo::desktop {
namespace {

constexpr std::string_view kHeader = "talvo-zoom 1";

// Reads errno, so it has to run before any other call that may change it.
std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool valid_origin(std::string_view text) {
  if (text.empty() || text.size() > kZoomMaxOriginBytes) return false;
  auto origin = zoom_origin_of(text);
  return origin && *origin == text;  // canonical: the file holds nothing the program would not write
}

// Each level has one accepted spelling: "090" fails on its leading zero, and "90%" fails because
// parsing stops before the end of the text.
std::optional<int> parse_percent(std::string_view text) {
  if (text.empty() || text.size() > 3 || text.front() == '0') return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < kZoomMin || value > kZoomMax) return std::nullopt;
  return value;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<std::string> zoom_origin_of(std::string_view address) {
  auto url = support::parse_url(address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  std::string origin = url->origin();
  if (origin.size() > kZoomMaxOriginBytes) return std::nullopt;
  return origin;
}

std::optional<int> ZoomLevels::level_for(const std::string& origin) const {
  for (const auto& [o, percent] : entries_)
    if (o == origin) return percent;
  return std::nullopt;
}

bool ZoomLevels::set(const std::string& origin, int percent) {
  if (percent == kZoomDefault) return forget(origin);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == origin; });
  if (it != entries_.end()) {
    // The same percent on the newest entry changes nothing. On an older entry it still moves that
    // entry to the end and returns true, since the order is saved too.
    if (it->second == percent && it + 1 == entries_.end()) return false;
    entries_.erase(it);
  } else if (entries_.size() >= kZoomMaxEntries) {
    // Only a new origin pushes out the oldest entry; setting a known one again in a full list
    // loses no other site.
    entries_.erase(entries_.begin());
  }
  entries_.emplace_back(origin, percent);
  return true;
}

bool ZoomLevels::forget(const std::string& origin) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == origin; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

std::string serialise_zoom_levels(const ZoomLevels& levels) {
  std::string out(kHeader);
  out += '\n';
  for (const auto& [origin, percent] : levels.entries()) {
    out += std::to_string(percent);
    out += ' ';
    out += origin;
    out += '\n';
  }
  return out;
}

Result<ZoomLevels> parse_zoom_levels(std::string_view text) {
  if (text.size() > kZoomFileMaxBytes) return make_error("larger than " + std::to_string(kZoomFileMaxBytes) + " bytes");
  // The final line end also guarantees that the search for '\n' below finds one for every line.
  if (text.empty() || text.back() != '\n') return make_error("not a whole file (no final line end)");
  ZoomLevels levels;
  std::size_t line_no = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_no;
    const std::string where = "line " + std::to_string(line_no);
    if (line_no == 1) {
      if (line != kHeader) return make_error("not a zoom file of this program (" + where + ")");
      continue;
    }
    // Checked before the set call, which would otherwise drop the oldest entry silently instead of
    // refusing the file.
    if (levels.entries().size() >= kZoomMaxEntries) return make_error("more than " + std::to_string(kZoomMaxEntries) + " entries");
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return make_error("no level and site on " + where);
    const auto percent = parse_percent(line.substr(0, space));
    if (!percent) return make_error("no zoom level on " + where);
    const std::string origin(line.substr(space + 1));
    if (!valid_origin(origin)) return make_error("no web site on " + where);
    // A second set would quietly replace the first level, so the repeat is caught here.
    if (levels.level_for(origin)) return make_error("a site twice, on " + where);
    levels.set(origin, *percent);
    // The default is never written; a file holding it is not this program's.
    if (!levels.level_for(origin)) return make_error("the default level on " + where);
  }
  return levels;
}

Result<ZoomLevels> read_zoom_file(const std::string& directory) {
  const OwnFile opened = open_own_file(directory + "/" + kZoomFileName, O_RDONLY);
  switch (opened.fault) {
    case FileFault::None: break;
    case FileFault::SymbolicLink: return make_error("a symbolic link");
    case FileFault::Directory: return make_error("a folder");
    case FileFault::NotRegular: return make_error("not a regular file");
    case FileFault::OtherOwner: return make_error("another user's file");
    case FileFault::System:
      // No file yet is the normal state before the first save, not an error.
      if (opened.error == ENOENT) return ZoomLevels{};
      return make_error(std::string("cannot open it: ") + std::strerror(opened.error));
  }
  Fd file{opened.fd};
  std::string text;
  // One byte over the limit is enough to tell: a larger file arrives as 65537 bytes and the parser
  // refuses it, rather than accepting a cut-off part.
  text.resize(kZoomFileMaxBytes + 1);
  std::size_t have = 0;
  while (have < text.size()) {
    const ssize_t n = ::read(file.fd, text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(os_error("cannot read it"));
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  text.resize(have);
  return parse_zoom_levels(text);
}

Status write_zoom_file(const std::string& directory, const ZoomLevels& levels) {
  const std::string text = serialise_zoom_levels(levels);
  const std::string path = directory + "/" + kZoomFileName;
  // mkostemp overwrites the X's in this string, so it then holds the real name for the unlink and
  // rename below. Being in the same directory keeps the rename within one file system.
  std::string temp = path + ".XXXXXX";
  // mkostemp creates a new file (O_EXCL): a symlink or file planted under that name is not used.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return make_error(os_error("cannot create a file beside it"));
  Fd file{fd};
  std::size_t done = 0;
  // A write may take only part of the text, so the loop continues from what was accepted.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before unlink, which could overwrite errno.
      const std::string why = os_error("cannot write it");
      ::unlink(temp.c_str());
      return make_error(why);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const std::string why = os_error("cannot write it");
    ::unlink(temp.c_str());
    return make_error(why);
  }
  // rename replaces a symlink at the name itself, never what it points to.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = os_error("cannot put it in place");
    ::unlink(temp.c_str());
    return make_error(why);
  }
  return ok_status();
}

}  // namespace talvo::desktop
