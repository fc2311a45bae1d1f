#include "desktop/external_link.hpp"

#include <algorithm>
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

bool is_web_address(std::string_view uri) {
  const std::string scheme = link_scheme(uri);
  return scheme == "http" || scheme == "https";
}

LinkAction decide_new_window(std::string_view uri, bool user_gesture) {
  if (!user_gesture) return LinkAction::Refuse;
  if (is_web_address(uri)) return LinkAction::Ask;
  return decide_link(uri, true) == LinkAction::Ask ? LinkAction::Ask : LinkAction::Refuse;
}

std::string shortened_address(std::string_view uri, std::size_t max_chars) {
  return support::shorten_middle(support::text_to_show(uri, support::kMarkHidden), max_chars);
}

namespace {

// The next space-separated field of `text` from `at`; false at the end. After the last
// field `at` is one past the end, after a field and its space the next one's start.
bool field(std::string_view text, std::size_t& at, std::string_view& out) {
  if (at >= text.size()) return false;
  const std::size_t end = std::min(text.find(' ', at), text.size());
  out = text.substr(at, end - at);
  at = end + 1;
  return !out.empty();
}

bool flag(std::string_view text, std::size_t& at, bool& out) {
  std::string_view f;
  if (!field(text, at, f) || (f != "0" && f != "1")) return false;
  out = f == "1";
  return true;
}

bool count(std::string_view text, std::size_t& at, unsigned& out) {
  std::string_view f;
  if (!field(text, at, f) || f.size() > 4) return false;
  out = 0;
  for (char c : f) {
    if (!ascii_digit(c)) return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

constexpr std::size_t kReportMax = 4096;  // an origin is far shorter

LinkAsker refused() { return {true, false, {}}; }

LinkAsker asker_of(const FrameReport& report) {
  if (report.top) return {false, false, {}};
  return {false, true, report.origin};
}

}  // namespace

std::optional<FrameReport> parse_frame_report(std::string_view text) {
  if (text.size() > kReportMax) return std::nullopt;
  FrameReport r;
  std::size_t at = 0;
  if (!flag(text, at, r.top) || !count(text, at, r.depth) || !count(text, at, r.read_up) ||
      !flag(text, at, r.sandboxed) || at >= text.size())
    return std::nullopt;
  r.origin = std::string(text.substr(at));
  if (r.top != (r.depth == 0) || r.read_up > r.depth) return std::nullopt;
  return r;
}

std::optional<FocusPath> parse_focus_path(std::string_view text) {
  if (text.size() > kReportMax) return std::nullopt;
  FocusPath p;
  std::size_t at = 0;
  if (!count(text, at, p.read) || !flag(text, at, p.complete) || !flag(text, at, p.sandboxed) ||
      at != text.size() + 1)
    return std::nullopt;
  return p;
}

LinkAsker asker_for_navigation(const std::optional<FrameReport>& report, const std::optional<FocusPath>& focus) {
  if (!report || !focus || report->sandboxed || focus->sandboxed || report->origin == "null") return refused();
  // The input went to the frame the report comes from, so the focus leads there: to it
  // exactly, or, where the top document cannot read further, at least as deep.
  if (focus->complete ? focus->read != report->depth : focus->read > report->depth) return refused();
  // Every frame element between the top and the frame was read by one side or the other.
  if (report->depth - report->read_up > focus->read) return refused();
  return asker_of(*report);
}

LinkAsker asker_for_new_window(const std::optional<FrameReport>& report) {
  if (!report || report->origin == "null") return refused();
  return asker_of(*report);
}

}  // namespace talvo::desktop
