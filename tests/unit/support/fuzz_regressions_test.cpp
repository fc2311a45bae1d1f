// Inputs the fuzz targets found, kept as plain cases.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/url_pattern.hpp"
#include "url_pattern_input.hpp"

namespace {

using talvo::support::PatternMatch;
using talvo::support::UrlPattern;

// A regexp group with a back-reference or a repetition count too long for a long made
// libstdc++'s regex compiler overflow a signed integer (undefined behaviour, reported by
// the sanitizer build). Such a pattern must be refused with an error, like any other
// regular expression that does not compile.
TEST(FuzzRegressions, RegexpGroupWithAnOverlongNumberIsRefused) {
  for (const char* pattern : {
           "https://a.test/(\\66666666666666666666)",
           "https://a.test/(a{99999999999999999999})",
           "https://a.test/(a{1,99999999999999999999})",
       }) {
    SCOPED_TRACE(pattern);
    EXPECT_FALSE(UrlPattern::create(pattern).ok());
  }
  // A literal backslash before digits is plain text, not a back-reference.
  auto literal = UrlPattern::create("https://a.test/\\\\\\\\12345678901");
  EXPECT_TRUE(literal.ok());
}

// A named group repeated without a prefix compiled to ((?:[\s\S]+?)*) in the protocol,
// and matching a 29-character protocol that does not end in "ups" backtracked for 16 s
// (each more character doubles it). A repeated group must match in time linear in its
// input: this case must come back at once with "no match" (a hang fails it by timeout).
TEST(FuzzRegressions, RepeatedGroupWithoutPrefixDoesNotBacktrackForever) {
  auto pattern = UrlPattern::create(":holhz*ups://x");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_FALSE(pattern->test("httpst5ctypeicesstthtfilxetpsyyyyyyyyyyyyyyyyyy://x"));
  EXPECT_TRUE(pattern->test("httpsups://x"));
}

// Inputs the fuzzer stopped on with a timeout (tests/data/url_pattern_timeouts/, in the
// fuzz target's fields): dozens of "*" among raw bytes and newlines, each compiled to a
// run of "(.*)" groups. Compiling one matched the protocol pattern against the special
// schemes and took seconds; so did matching the other's address. Both now finish at once
// with the same answers (bench/url_pattern_bench.cpp has the figures).
std::string timeout_input(const char* name) {
  std::ifstream in(std::string(TALVO_TEST_DATA_DIR) + "/url_pattern_timeouts/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FuzzRegressions, ManyWildcardsCompileAndMatchAtOnce) {
  // One field: the pattern alone, 114 "*" before "ht://\x01@[:httad".
  std::string stars = timeout_input("stars-114");
  auto many = UrlPattern::create(stars);
  ASSERT_TRUE(many.ok()) << many.error();
  EXPECT_EQ(many->regexp_source(UrlPattern::Hostname), "^\\[([^\\.]+?)$");
  EXPECT_TRUE(many->test("xxht://%01@[::1]/"));
  EXPECT_TRUE(many->test("ht://%01@[::1]/a?b#c"));
  EXPECT_FALSE(many->test("https://%01@[::1]/"));
  EXPECT_FALSE(many->test("xxhtx://%01@[::1]/"));
  EXPECT_FALSE(many->test("xxht://%01@[::1]:8/"));

  // Pattern, no base, then the ignore-case byte ('*': off) and an address that is the
  // pattern's own text with one "%D5" fewer: no match, and exec agrees.
  std::string input = timeout_input("stars-bytes-newlines");
  const auto in =
      talvo::fuzz::split_url_pattern_input(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  EXPECT_FALSE(in.base.has_value());
  EXPECT_FALSE(in.options.ignore_case);
  auto pattern = UrlPattern::create(in.pattern, in.base, in.options);
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_EQ(pattern->regexp_source(UrlPattern::Pathname), "^\\/itd(.*)(.*)%D4%D5(.*)(.*)(.*)(.*)(.*)(.*)%D5(.*)$");
  auto url = talvo::support::parse_url(in.address);
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(pattern->match(*url), PatternMatch::No);
  EXPECT_FALSE(pattern->exec(*url).has_value());
  auto with_d5 = talvo::support::parse_url("https://h/itd***%D4%D5***%D5***");
  ASSERT_TRUE(with_d5.ok());
  auto groups = pattern->exec(*with_d5);
  ASSERT_TRUE(groups.has_value());
  EXPECT_EQ(*groups->pathname.group("0"), std::optional<std::string>("***"));
  EXPECT_EQ(*groups->pathname.group("8"), std::optional<std::string>("***"));
}

}  // namespace
