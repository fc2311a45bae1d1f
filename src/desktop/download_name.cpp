#include "desktop/download_name.hpp"

#include <cstdint>

#include "support/utf8.hpp"

namespace talvo::desktop {
namespace {

constexpr std::size_t kNameMax = 255;       // bytes, as most Linux file systems allow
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
    if (is_unsafe(decode(ch))) name += '_';
    else name += ch;
    i += n;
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

}  // namespace talvo::desktop
