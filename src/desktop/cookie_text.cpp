/*
 * Turns the text of a cookie file into records: parse_cookie_text cuts lines off the front of the
 * text, parse_line splits and checks each one, and flag and same_site translate its fixed words. A
 * line passes whole or not at all, since a field that fails its check rejects it. The pieces are
 * views into the input until parse_line copies them into the record, so the result does not depend
 * on the caller's buffer.
 */
#include "desktop/cookie_text.hpp"

#include <charconv>
#include <optional>

namespace talvo::desktop {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

std::optional<bool> flag(std::string_view field) {
  if (field == "TRUE") return true;
  if (field == "FALSE") return false;
  return std::nullopt;
}

std::optional<CookieSameSite> same_site(std::string_view field) {
  if (field == "None") return CookieSameSite::None;
  if (field == "Lax") return CookieSameSite::Lax;
  if (field == "Strict") return CookieSameSite::Strict;
  return std::nullopt;
}

std::optional<TextCookie> parse_line(std::string_view line) {
  TextCookie cookie;
  // Must come before the test for a plain '#', or HttpOnly cookies would be dropped as comments.
  if (line.starts_with(kHttpOnlyPrefix)) {
    cookie.http_only = true;
    line.remove_prefix(kHttpOnlyPrefix.size());
  } else if (line.starts_with('#')) {
    return std::nullopt;
  }
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    // Empty fields are kept, so a cookie with an empty value still has seven.
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() != 7 && fields.size() != 8) return std::nullopt;
  const auto subdomains = flag(fields[1]);
  const auto secure = flag(fields[3]);
  if (!subdomains || !secure || fields[0].empty()) return std::nullopt;
  // The flag and the leading dot say the same; a line where they disagree is not trusted.
  if (*subdomains != fields[0].starts_with('.')) return std::nullopt;
  const auto& expiry = fields[4];
  auto [end, err] = std::from_chars(expiry.data(), expiry.data() + expiry.size(), cookie.expires);
  // The number must fill the field: "12x" is refused, as is an empty or overflowing one.
  if (err != std::errc() || end != expiry.data() + expiry.size()) return std::nullopt;
  if (fields.size() == 8) {
    const auto policy = same_site(fields[7]);
    if (!policy) return std::nullopt;
    cookie.same_site = *policy;
  }
  cookie.domain = fields[0];
  cookie.path = fields[2];
  cookie.secure = *secure;
  cookie.name = fields[5];
  cookie.value = fields[6];
  return cookie;
}

}  // namespace

std::vector<TextCookie> parse_cookie_text(std::string_view text, std::int64_t now) {
  std::vector<TextCookie> cookies;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto cookie = parse_line(line);
    // With now = 100, an expiry of 100 is dropped and 101 is kept.
    if (cookie && cookie->expires > now) cookies.push_back(std::move(*cookie));
  }
  return cookies;
}

}  // namespace talvo::desktop
