/*
 * Checks UTF-8 repair and validation against each other: one table drives both functions, and a
 * second test covers code points at the edges of the valid ranges.
 */
#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace talvo::support
