// URL patterns: the constructor-string compiler, then matching one address against the
// compiled pattern. Fields: see url_pattern_input.hpp.
#include <string>

#include "fuzz_input.hpp"
#include "support/url.hpp"
#include "support/url_pattern.hpp"
#include "url_pattern_input.hpp"

using namespace talvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = fuzz::split_url_pattern_input(data, size);
  auto pattern = support::UrlPattern::create(in.pattern, in.base, in.options);
  if (!pattern) return 0;
  auto url = support::parse_url(in.address);
  if (!url) return 0;
  const support::PatternMatch match = pattern->match(*url);
  const auto result = pattern->exec(*url);
  // exec gives groups exactly when the pattern matches.
  if (match == support::PatternMatch::Yes) TALVO_FUZZ_CHECK(result.has_value());
  if (match == support::PatternMatch::No) TALVO_FUZZ_CHECK(!result.has_value());
  return 0;
}
