#include "desktop/download_name.hpp"

#include <algorithm>

#include "support/shown_text.hpp"
#include "support/url.hpp"
#include "support/utf8.hpp"

namespace talvo::desktop {
namespace {

// Most Linux file systems allow 255 bytes; the engine writes an unfinished download under
// the name with ".wkdownload" appended, which must fit as well.
constexpr std::size_t kNameMax = 255 - 11;
constexpr std::size_t kExtensionMax = 32;   // bytes, dot included, kept when shortening

// Invisible characters go, every run of white space is one plain space (so that it can be
// seen for what it is), controls and direction changes become "_".
constexpr support::ShownTextRules kNameRules{"_", true, true};

void trim(std::string& s, bool leading_dots) {
  std::size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || (leading_dots && s[start] == '.'))) ++start;
  s.erase(0, start);
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
}

// The longest prefix of `s` of at most `limit` bytes that ends on a character boundary.
std::string_view prefix_within(std::string_view s, std::size_t limit) {
  std::size_t end = 0;
  while (end < s.size()) {
    const std::size_t next = end + support::decode_utf8_at(s, end).length;
    if (next > limit) break;
    end = next;
  }
  return s.substr(0, end);
}

}  // namespace

std::string sanitise_download_name(std::string_view suggested) {
  std::string name = support::text_to_show(suggested, kNameRules);
  // One file name, never a path.
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\\', '_');
  trim(name, true);
  if (name.size() > kNameMax) {
    std::size_t dot = name.rfind('.');
    std::string extension;
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= kExtensionMax) extension = name.substr(dot);
    std::string stem(prefix_within(std::string_view(name).substr(0, name.size() - extension.size()),
                                   kNameMax - extension.size()));
    trim(stem, true);  // the cut may end on spaces; a stem never starts empty here
    name = stem + extension;
  }
  if (name.empty()) return std::string(kFallbackDownloadName);
  return name;
}

std::optional<std::string> proposed_download_folder(const DirectoryEnvironment& env,
                                                    const std::function<bool(const std::string&)>& is_directory) {
  auto download = resolve_directory(static_cast<int>(BaseDirectory::Download), {}, env, AppNames{});
  if (download && is_directory(*download)) return *download;
  if (auto home = home_directory(env); home && is_directory(*home)) return *home;
  return std::nullopt;
}

namespace {
std::string origin_of(std::string_view uri) {
  auto url = support::parse_url(uri);
  if (!url) return "";
  std::string origin = url->origin();
  return origin == "null" ? "" : origin;
}
}  // namespace

std::string download_source_origin(std::string_view download_uri, std::string_view page_uri) {
  std::string origin = origin_of(download_uri);
  return origin.empty() ? origin_of(page_uri) : origin;
}

std::string folder_for_display(std::string_view folder, const std::optional<std::string>& home) {
  if (home && home->size() > 1) {
    std::string_view h(*home);
    while (h.size() > 1 && h.back() == '/') h.remove_suffix(1);
    if (folder == h) return "~";
    if (folder.size() > h.size() && folder.substr(0, h.size()) == h && folder[h.size()] == '/')
      return "~" + std::string(folder.substr(h.size()));
  }
  return std::string(folder);
}

}  // namespace talvo::desktop
