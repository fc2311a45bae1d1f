// URL patterns: the constructor-string compiler, then matching one address against the
// compiled pattern. Fields: pattern \0 base URL (empty: none) \0 address to match.
// The first byte of the address field selects ignore-case.
#include <cctype>
#include <string>

#include "fuzz_input.hpp"
#include "support/url.hpp"
#include "support/url_pattern.hpp"

using namespace talvo;

namespace {

// Known fault, reported: libstdc++'s regex compiler overflows a signed long (undefined
// behaviour) on a back-reference or a {m,n} count of more than 18 digits, and the
// pattern compiler hands regexp groups to it unchecked. Until the compiler rejects such
// numbers itself, inputs with a 10-digit run after a backslash or "{" are left out so the run
// goes on to find other faults. fuzz_regressions_test.cpp keeps the reproducer.
bool has_long_regex_number(std::string_view text) {
  std::size_t run = 0;
  bool counting = false;
  for (char c : text) {
    if (counting && c >= '0' && c <= '9') {
      if (++run >= 10) return true;
      continue;
    }
    counting = c == '\\' || c == '{';
    run = 0;
  }
  return false;
}

// Known fault, reported: a repeated group without a prefix (":name*", "(...)+") becomes a
// nested quantifier such as ((?:[\s\S]+?)*), on which std::regex backtracks
// exponentially when the match fails: 29 characters of protocol took 16 s. Left out
// for the same reason as above.
bool has_repeated_group(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '*' && text[i] != '+') continue;
    const char before = text[i - 1];
    if (before == ')' || before == '}') return true;
    // The end of a ":name" group.
    std::size_t j = i;
    while (j > 0 && (std::isalnum(static_cast<unsigned char>(text[j - 1])) || text[j - 1] == '_' ||
                     text[j - 1] == '$' || static_cast<unsigned char>(text[j - 1]) >= 0x80))
      --j;
    if (j < i && j > 0 && text[j - 1] == ':') return true;
  }
  return false;
}

}  // namespace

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

  if (has_long_regex_number(f[0]) || has_repeated_group(f[0])) return 0;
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
