// Inputs the fuzz targets found, kept as plain cases.
#include <gtest/gtest.h>

#include <string>

#include "support/url_pattern.hpp"

namespace {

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

}  // namespace
