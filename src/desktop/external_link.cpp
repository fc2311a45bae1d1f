#include "desktop/external_link.hpp"

#include <array>
#include <vector>

#include "support/utf8.hpp"

namespace talvo::desktop {
namespace {

// What the engine shows itself. blob: and data: are the engine's own; javascript: runs in the
// page; resource: and the PDF viewer are the engine's internal pages.
constexpr std::array<std::string_view, 10> kShownSchemes = {
    "http", "https", "shell", "ipc", "about", "data", "blob", "javascript", "resource", "webkit-pdfjs-viewer"};

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One code point of valid UTF-8 at `i`, advancing i.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  const std::size_t more = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
  char32_t cp = b0 & (0x3F >> more);
  for (std::size_t k = 0; k < more && i < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

// Characters that would hide or reorder what the user reads.
bool hidden_or_reordering(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string link_scheme(std::string_view uri) {
  if (uri.empty() || !ascii_alpha(uri.front())) return {};
  std::string scheme;
  for (char c : uri) {
    if (c == ':') return scheme;
    if (!ascii_alpha(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return {};
    scheme += ascii_lower(c);
  }
  return {};  // no colon: a relative address
}

LinkAction decide_link(std::string_view uri, bool user_gesture) {
  const std::string scheme = link_scheme(uri);
  if (scheme.empty()) return LinkAction::Proceed;  // the engine resolves or rejects it itself
  for (std::string_view shown : kShownSchemes)
    if (scheme == shown) return LinkAction::Proceed;
  // A page never opens the user's files, and only the user's own click asks.
  if (scheme == "file" || !user_gesture) return LinkAction::Refuse;
  return LinkAction::Ask;
}

std::string shortened_address(std::string_view uri, std::size_t max_chars) {
  const std::string valid = support::repair_utf8(uri);
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < valid.size();) {
    const char32_t cp = next_code_point(valid, i);
    cps.push_back(hidden_or_reordering(cp) ? U'?' : cp);
  }
  std::string out;
  if (max_chars < 3) max_chars = 3;
  if (cps.size() <= max_chars) {
    for (char32_t cp : cps) append_utf8(out, cp);
    return out;
  }
  // Two thirds of the room for the start, the rest for the end.
  const std::size_t room = max_chars - 1;
  const std::size_t head = room - room / 3, tail = room / 3;
  for (std::size_t k = 0; k < head; ++k) append_utf8(out, cps[k]);
  append_utf8(out, U'\u2026');
  for (std::size_t k = cps.size() - tail; k < cps.size(); ++k) append_utf8(out, cps[k]);
  return out;
}

}  // namespace talvo::desktop
