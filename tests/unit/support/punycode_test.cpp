#include "support/punycode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvo::support {
namespace {

TEST(Punycode, EncodesAndDecodesLabels) {
  struct Case {
    std::u32string label;
    const char* encoded;
  } cases[] = {
      {U"b\u00FCcher", "bcher-kva"},
      {U"\u4F60\u597D\u4F60\u597D", "6qqa088eba"},
      {U"fa\u00DF", "fa-hia"},
      {U"\U0001F4A9", "ls8h"},
      {U"ab--\u4F60", "ab---yo6f"},
      {U"-\u2020", "--xhn"},
      // Mixed basic and non-basic code points, the basic part first.
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"-> $1.00 <-", "-> $1.00 <--"},  // all basic: the delimiter alone follows
  };
  for (const auto& c : cases) {
    EXPECT_EQ(punycode_encode(c.label), c.encoded) << c.encoded;
    auto decoded = punycode_decode(c.encoded);
    ASSERT_TRUE(decoded.has_value()) << c.encoded;
    EXPECT_EQ(*decoded, c.label) << c.encoded;
  }
  EXPECT_EQ(punycode_decode("BCHER-KVA").value(), U"B\u00FCCHER");  // digits in either case, basic case kept
}

TEST(Punycode, MalformedInputIsRefused) {
  for (const char* bad : {"b\xC3\xBC-kva", "bcher-kv!", "bcher-kv", "99999999999999", "zzzzzzzzzzzzzzzzzzzzzzzz",
                          "a-99999999"}) {
    EXPECT_FALSE(punycode_decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace talvo::support
