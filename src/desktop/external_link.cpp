#include "desktop/external_link.hpp"

#include <array>

#include "support/shown_text.hpp"

namespace talvo::desktop {
namespace {

// What the engine shows itself. blob: and data: are the engine's own; javascript: runs in the
// page; resource: and the PDF viewer are the engine's internal pages.
constexpr std::array<std::string_view, 10> kShownSchemes = {
    "http", "https", "shell", "ipc", "about", "data", "blob", "javascript", "resource", "webkit-pdfjs-viewer"};

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
  return support::shorten_middle(support::text_to_show(uri, support::kMarkHidden), max_chars);
}

}  // namespace talvo::desktop
