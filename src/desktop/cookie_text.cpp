#include "desktop/cookie_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

CookieTextReader::CookieTextReader(std::int64_t now, CookieTextLimits limits) : now_(now), limits_(limits) {}

void CookieTextReader::line_done() {
  ++lines_;
  if (!overlong_) {
    std::string_view line = line_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto cookie = parse_line(line);
    if (cookie && cookie->expires > now_) cookies_.push_back(std::move(*cookie));
  }
  line_.clear();
  overlong_ = false;
}

bool CookieTextReader::feed(std::string_view piece) {
  while (!cut_short_ && !piece.empty()) {
    if (bytes_ >= limits_.max_bytes || lines_ >= limits_.max_lines) {
      // More of the file than a browser ever wrote: the line being read is dropped too.
      cut_short_ = true;
      line_.clear();
      break;
    }
    const std::size_t room = limits_.max_bytes - bytes_;
    const std::string_view part = piece.substr(0, room);
    const std::size_t newline = part.find('\n');
    const std::string_view text = part.substr(0, newline);
    if (!overlong_) {
      if (line_.size() + text.size() > limits_.max_line_bytes) {
        overlong_ = true;
        line_.clear();
      } else {
        line_.append(text);
      }
    }
    const std::size_t used = newline == std::string_view::npos ? part.size() : newline + 1;
    bytes_ += used;
    piece.remove_prefix(used);
    if (newline != std::string_view::npos) line_done();
  }
  return !cut_short_;
}

void CookieTextReader::finish() {
  if (!cut_short_ && (!line_.empty() || overlong_)) line_done();
  line_.clear();
}

std::vector<TextCookie> parse_cookie_text(std::string_view text, std::int64_t now) {
  CookieTextReader reader(now);
  reader.feed(text);
  reader.finish();
  return reader.take_cookies();
}

CookieTextFile read_cookie_text_file(const std::string& path, std::int64_t now, CookieTextLimits limits) {
  CookieTextFile result;
  const OwnFile file = open_own_file(path, O_RDONLY);
  if (file.fault == FileFault::System && file.error == ENOENT) {
    result.missing = true;
    return result;
  }
  if (file.fault != FileFault::None) {
    result.fault = file.fault;
    result.error = file.error;
    return result;
  }
  CookieTextReader reader(now, limits);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = read(file.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.fault = FileFault::System;
      result.error = errno;
      close(file.fd);
      return result;
    }
    if (got == 0) {
      reader.finish();
      break;
    }
    if (!reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
  }
  close(file.fd);
  result.cut_short = reader.cut_short();
  result.cookies = reader.take_cookies();
  return result;
}

}  // namespace talvo::desktop
