#include "desktop/download_name.hpp"

#include <cstdint>

#include "support/url.hpp"
#include "support/utf8.hpp"

namespace talvo::desktop {
namespace {

// Most Linux file systems allow 255 bytes; the engine writes an unfinished download under
// the name with ".wkdownload" appended, which must fit as well.
constexpr std::size_t kNameMax = 255 - 11;
constexpr std::size_t kExtensionMax = 32;   // bytes, dot included, kept when shortening

// Length in bytes of the UTF-8 sequence that starts with `lead` (the text is valid).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::uint32_t decode(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
  switch (s.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Characters that would make the proposal a path, or make it read differently from what it
// is: an "invoice<RLO>fdp.exe" shows as "invoiceexe.pdf".
bool is_unsafe(std::uint32_t c) {
  if (c == '/' || c == '\\') return true;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0x061C || c == 0x200E || c == 0x200F) return true;
  if (c >= 0x202A && c <= 0x202E) return true;
  return c >= 0x2066 && c <= 0x2069;
}

// Invisible characters: line and paragraph separators, format characters (Cf) other than
// the direction controls above, fillers and variation selectors. "\u3164.profile" reads as
// a hidden file.
bool is_invisible(std::uint32_t c) {
  switch (c) {
    case 0x00AD: case 0x034F: case 0x06DD: case 0x070F: case 0x08E2: case 0x115F:
    case 0x1160: case 0x180E: case 0x180F: case 0x2028: case 0x2029: case 0x3164: case 0xFEFF:
    case 0xFFA0: case 0x110BD: case 0x110CD: case 0xE0001:
      return true;
    default:
      break;
  }
  return (c >= 0x0600 && c <= 0x0605) || (c >= 0x0890 && c <= 0x0891) || (c >= 0x17B4 && c <= 0x17B5) ||
         (c >= 0x180B && c <= 0x180D) || (c >= 0x200B && c <= 0x200D) || (c >= 0x2060 && c <= 0x2065) ||
         (c >= 0x206A && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c >= 0x13430 && c <= 0x1343F) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

// White space of every width (and the blank braille pattern, which shows as one) is one
// plain space, so that a run of them can be seen for what it is and collapsed.
bool is_space(std::uint32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x2800 || c == 0x3000;
}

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
    std::size_t next = end + sequence_length(static_cast<unsigned char>(s[end]));
    if (next > limit) break;
    end = next;
  }
  return s.substr(0, end);
}

}  // namespace

std::string sanitise_download_name(std::string_view suggested) {
  const std::string text = support::repair_utf8(suggested);
  std::string name;
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_length(static_cast<unsigned char>(text[i]));
    std::string_view ch(text.data() + i, n);
    const std::uint32_t c = decode(ch);
    i += n;
    if (is_invisible(c)) continue;
    if (is_space(c)) {
      if (name.empty() || name.back() != ' ') name += ' ';
    } else if (is_unsafe(c)) {
      name += '_';
    } else {
      name += ch;
    }
  }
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
