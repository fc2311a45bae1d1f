#pragma once
// The text cookie file earlier versions kept in the data directory ("cookies", one cookie a
// line: domain, subdomains flag, path, secure flag, expiry in Unix seconds, name, value and
// an optional SameSite policy, tab-separated; "#HttpOnly_" before the domain marks an HttpOnly
// cookie). Read once, when its cookies move into the engine's database, and only so far: the
// first page waits for the import, and a browser keeps a few thousand cookies at most, so a
// longer file is no file this program wrote and costs no more than the bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/own_file.hpp"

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

struct CookieTextLimits {
  std::size_t max_bytes = 1024 * 1024;
  std::size_t max_lines = 3000;  // what a browser keeps of all sites together
  std::size_t max_line_bytes = 8192;  // a cookie of 4 KiB (name and value) with its fields
};

// Reads the file piece by piece. Comments, blank lines, lines that are not a cookie and lines
// past max_line_bytes are skipped: one damaged line costs that cookie, not the others. At the
// first byte past max_bytes or line past max_lines it stops: the rest is not read.
class CookieTextReader {
 public:
  explicit CookieTextReader(std::int64_t now, CookieTextLimits limits = {});

  // The next piece of the file; false once a limit is reached (nothing more is wanted).
  bool feed(std::string_view piece);
  // The end of the file: a last line without a newline counts.
  void finish();

  // Every cookie read that has not expired at `now` (Unix seconds), in file order.
  const std::vector<TextCookie>& cookies() const { return cookies_; }
  std::vector<TextCookie> take_cookies() { return std::move(cookies_); }
  bool cut_short() const { return cut_short_; }

 private:
  void line_done();

  std::int64_t now_;
  CookieTextLimits limits_;
  std::vector<TextCookie> cookies_;
  std::string line_;
  std::size_t bytes_ = 0;
  std::size_t lines_ = 0;
  bool overlong_ = false;
  bool cut_short_ = false;
};

// The whole text at once, with the default limits.
std::vector<TextCookie> parse_cookie_text(std::string_view text, std::int64_t now);

struct CookieTextFile {
  bool missing = false;               // no such file: nothing to import
  FileFault fault = FileFault::None;  // not the user's own regular file, or unreadable
  int error = 0;                      // the errno of a System fault
  bool cut_short = false;             // past a limit: only the beginning was read
  std::vector<TextCookie> cookies;
};

// Reads the file at `path`, never through a link, never past the limits (at most max_bytes
// and one read more of it).
CookieTextFile read_cookie_text_file(const std::string& path, std::int64_t now, CookieTextLimits limits = {});

}  // namespace talvo::desktop
