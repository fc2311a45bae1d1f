// URL patterns: the constructor-string compiler, then matching one address against the
// compiled pattern. Fields: pattern \0 base URL (empty: none) \0 address to match.
// The first byte of the address field selects ignore-case.
#include <string>

#include "fuzz_input.hpp"
#include "support/url.hpp"
#include "support/url_pattern.hpp"

using namespace talvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto f = fuzz::split_fields(data, size, 3);
  std::string_view address = f[2];
  support::UrlPatternOptions options;
  if (!address.empty()) {
    options.ignore_case = address.front() & 1;
    address.remove_prefix(1);
  }
  std::optional<std::string_view> base;
  if (!f[1].empty()) base = f[1];

  auto pattern = support::UrlPattern::create(f[0], base, options);
  if (!pattern) return 0;
  auto url = support::parse_url(address);
  if (!url) return 0;
  const support::PatternMatch match = pattern->match(*url);
  const auto result = pattern->exec(*url);
  // exec gives groups exactly when the pattern matches.
  if (match == support::PatternMatch::Yes) TALVO_FUZZ_CHECK(result.has_value());
  if (match == support::PatternMatch::No) TALVO_FUZZ_CHECK(!result.has_value());
  return 0;
}
