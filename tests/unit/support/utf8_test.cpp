#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talvo::support {
namespace {

const std::string R(kReplacementCharacter);

struct RepairCase {
  const char* name;
  std::string input;
  std::string expected;
};

// The count of replacements depends on how far a sequence could still have been valid. E0 must be
// followed by A0 to BF, so E0 80 AF fails at once and gives three, while E2 80 is a good start cut
// short and gives one.
TEST(Utf8Test, RepairReplacesEachMaximalIllFormedSubsequence) {
  const RepairCase cases[] = {
      {"ascii", "plain text", "plain text"},
      {"multibyte kept", "Loading\xE2\x80\xA6 \xF0\x9F\x98\x80", "Loading\xE2\x80\xA6 \xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a" + R + "z"},
      {"two continuations are two errors", "\x80\xBF", R + R},
      {"invalid lead bytes", "\xC0\xC1\xF5\xFF", R + R + R + R},
      {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"truncated sequence is one error", "\xE2\x80z", R + "z"},
      {"truncated four-byte at end", "x\xF0\x9F\x98", "x" + R},
      {"lead followed by lead", "\xE2\xE2\x80\xA6", R + "\xE2\x80\xA6"},
      {"nul is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair_utf8(c.input), c.expected) << c.name;
    // Repair leaves valid text alone, so an input is valid exactly when it equals its expected
    // output.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.name;
    EXPECT_TRUE(is_valid_utf8(repair_utf8(c.input))) << c.name;
  }
}

TEST(Utf8Test, BoundaryCodePointsAreValid) {
  EXPECT_TRUE(is_valid_utf8("\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                            "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"));
  EXPECT_TRUE(is_valid_utf8(""));
}

// The steps a loop over text takes: each valid sequence its code point, each ill-formed one
// U+FFFD over exactly the bytes repair replaces.
TEST(Utf8Test, DecodingStepsOverEachSequenceAndEncodingGivesTheBytesBack) {
  const struct {
    std::string bytes;
    std::vector<std::pair<char32_t, std::size_t>> steps;
  } cases[] = {
      {"a\x7F", {{U'a', 1}, {0x7F, 1}}},
      {"\xC2\x80\xDF\xBF", {{0x80, 2}, {0x7FF, 2}}},
      {"\xE0\xA0\x80\xEF\xBF\xBF", {{0x800, 3}, {0xFFFF, 3}}},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {{0x10000, 4}, {0x10FFFF, 4}}},
      {"\xE2\x80z", {{0xFFFD, 2}, {U'z', 1}}},
      {"\xED\xA0\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},
      {"\xF0\x9F\x98", {{0xFFFD, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<std::pair<char32_t, std::size_t>> steps;
    std::string encoded;
    for (std::size_t i = 0; i < c.bytes.size();) {
      const Utf8Step step = decode_utf8_at(c.bytes, i);
      steps.emplace_back(step.code_point, step.length);
      append_utf8(encoded, step.code_point);
      i += step.length;
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(encoded, repair_utf8(c.bytes));
  }
  std::string out;
  append_utf8(out, 0xD800);    // a surrogate is not UTF-8
  append_utf8(out, 0x110000);  // nor is anything past U+10FFFF
  EXPECT_EQ(out, R + R);
}

}  // namespace
}  // namespace talvo::support
