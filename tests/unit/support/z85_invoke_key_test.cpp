/*
 * Checks Z85 encoding against fixed vectors, and that generated invoke keys have the set length,
 * stay within the Z85 alphabet and do not repeat.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "support/invoke_key.hpp"
#include "support/z85.hpp"

namespace talvo::support {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::array<std::uint8_t, 8> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
}

TEST(Z85, EdgeGroupsAndLengths) {
  EXPECT_EQ(z85_encode(std::array<std::uint8_t, 4>{0, 0, 0, 0}), "00000");
  // The largest group: 4294967295 / 85^4 gives 82 as the leading digit, which is %.
  EXPECT_EQ(z85_encode(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
  EXPECT_EQ(z85_encode(std::span<const std::uint8_t>{}), "");
  // Lengths that are not a multiple of four give no value instead of being padded.
  EXPECT_FALSE(z85_encode(std::array<std::uint8_t, 3>{1, 2, 3}).has_value());
}

TEST(InvokeKey, TwentyCharactersOfTheAlphabetAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto key = generate_invoke_key();
    ASSERT_TRUE(key.ok()) << key.error();
    ASSERT_EQ(key->size(), kInvokeKeyLength);
    for (char c : *key) EXPECT_NE(kZ85Alphabet.find(c), std::string_view::npos) << c;
    seen.insert(*key);
  }
  // The set drops duplicates, so 50 entries mean 50 different keys.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace talvo::support
