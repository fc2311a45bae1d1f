/*
 * Parses a version such as 1.2.3-rc.1+build.5 into three numbers and two identifier lists, and
 * writes it back. parse_semver works from the end of the text: it cuts off the build metadata,
 * then the pre-release part, and what remains must be three numbers between dots. The first
 * failing step ends the parse with its message.
 */
#include "support/semver.hpp"

#include <charconv>

namespace talvo::support {

namespace {

bool is_alnum_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // The loop accepts an empty text, so it is refused here; that is how "1..3" fails on its minor
  // number.
  return !s.empty();
}

Result<std::uint64_t> numeric(std::string_view s, std::string_view what) {
  if (!all_digits(s)) return make_error("invalid " + std::string(what) + " version number \"" + std::string(s) + "\"");
  if (s.size() > 1 && s[0] == '0') return make_error(std::string(what) + " version number has a leading zero");
  std::uint64_t v;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits alone can still overflow: 18446744073709551616 is one more than 64 bits hold, and
  // from_chars reports it as out of range.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size())
    return make_error(std::string(what) + " version number is too large");
  return v;
}

Result<std::vector<std::string>> identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const char* what = pre_release ? "pre-release" : "build metadata";
    // A trailing dot ends up here too: for "a." the second round starts at the end of the text and
    // gets an empty piece.
    if (id.empty()) return make_error(std::string("empty ") + what + " identifier");
    for (char c : id)
      if (!is_alnum_or_hyphen(c)) return make_error(std::string("invalid character in ") + what + " identifier");
    // The rule is for numeric pre-release identifiers: 1.0.0-01 fails, while 1.0.0-0, 1.0.0-0a and
    // 1.0.0+01 pass.
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0')
      return make_error("numeric pre-release identifier has a leading zero");
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [&out](char lead, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    out += lead;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) out += '.';
      out += ids[i];
    }
  };
  join('-', pre_release);
  join('+', build_metadata);
  return out;
}

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // Cuts "<mark><identifiers>" off the end of core: build metadata first, then pre-release.
  auto split_off = [&core](char mark, bool pre_release, auto& out) -> Status {
    std::size_t at = core.find(mark);
    if (at == std::string_view::npos) return ok_status();
    auto ids = identifiers(core.substr(at + 1), pre_release);
    if (!ids) return make_error(ids.error());
    out = std::move(ids.value());
    core = core.substr(0, at);
    return ok_status();
  };
  // The "+" must go first because build metadata may contain hyphens: in 1.0.0+a-b a search for
  // "-" would cut inside the metadata. Later hyphens in a pre-release stay, so 1.0.0-a-b gives the
  // identifier "a-b".
  if (auto cut = split_off('+', false, v.build_metadata); !cut) return make_error(cut.error());
  if (auto cut = split_off('-', true, v.pre_release); !cut) return make_error(cut.error());
  std::size_t d1 = core.find('.');
  // Without the guard, d1 + 1 would wrap to zero when there is no dot.
  std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos)
    return make_error("a version needs three dot-separated numbers, got \"" + std::string(text) + "\"");
  auto major = numeric(core.substr(0, d1), "major");
  if (!major) return make_error(major.error());
  auto minor = numeric(core.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!minor) return make_error(minor.error());
  auto patch = numeric(core.substr(d2 + 1), "patch");
  if (!patch) return make_error(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace talvo::support
