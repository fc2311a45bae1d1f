/*
 * Checks percent-decoding, which leaves malformed escapes and plus signs alone, and the variant
 * that then replaces invalid UTF-8 with U+FFFD.
 */
#include "support/percent.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvo::support {
namespace {

TEST(PercentTest, DecodesEscapesAndKeepsMalformedOnes) {
  // In "%%41" the first percent sign has no two hex digits after it and stays, then %41 decodes,
  // giving "%A".
  const struct {
    const char* input;
    std::string expected;
  } cases[] = {
      {"a%20b.html", "a b.html"},
      {"%2Fdocs%2f", "/docs/"},
      {"%e2%80%a6", "\xE2\x80\xA6"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"%00", std::string("\0", 1)},
      {"+ stays", "+ stays"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
}

TEST(PercentTest, Utf8VariantRepairsDecodedBytes) {
  EXPECT_EQ(percent_decode_utf8("caf%C3%A9"), "caf\xC3\xA9");
  EXPECT_EQ(percent_decode_utf8("bad%FFbyte"), "bad\xEF\xBF\xBD" "byte");
  EXPECT_EQ(percent_decode_utf8("%E2%80"), "\xEF\xBF\xBD");
  // Raw decoding keeps the bytes as they are.
  EXPECT_EQ(percent_decode("bad%FF"), "bad\xFF");
}

}  // namespace
}  // namespace talvo::support
