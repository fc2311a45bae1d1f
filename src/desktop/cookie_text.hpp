#pragma once
// The text cookie file earlier versions kept in the data directory ("cookies", one cookie a
// line: domain, subdomains flag, path, secure flag, expiry in Unix seconds, name, value and
// an optional SameSite policy, tab-separated; "#HttpOnly_" before the domain marks an HttpOnly
// cookie). Read once, when its cookies move into the engine's database.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::desktop {

enum class CookieSameSite { None, Lax, Strict };

struct TextCookie {
  std::string domain;  // a leading "." makes it a domain cookie; without, it is host-only
  std::string path;
  std::string name;
  std::string value;
  std::int64_t expires = 0;  // Unix seconds
  bool secure = false;
  bool http_only = false;
  CookieSameSite same_site = CookieSameSite::None;

  bool host_only() const { return domain.empty() || domain.front() != '.'; }
  friend bool operator==(const TextCookie&, const TextCookie&) = default;
};

// Every cookie of the file that has not expired at `now` (Unix seconds), in file order.
// Comments, blank lines and lines that are not a cookie are skipped: one damaged line costs
// that cookie, not the others.
std::vector<TextCookie> parse_cookie_text(std::string_view text, std::int64_t now);

}  // namespace talvo::desktop
