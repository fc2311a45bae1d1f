/*
 * Checks a strict decimal reader that takes the whole text or nothing. Leading zeros pass, and a
 * plus sign passes only where the caller allows it, while signs, spaces, exponents and hex
 * prefixes otherwise give nullopt.
 */
#include <gtest/gtest.h>

#include "support/decimal.hpp"

namespace talvo::support {
namespace {

TEST(Decimal, UnsignedThirtyTwoBitForms) {
  struct Case {
    const char* text;
    bool allow_plus;
    // The largest value is 2^32 - 1 = 4294967295; one more gives nullopt instead of wrapping.
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"0", false, 0u},           {"12", false, 12u},          {"007", false, 7u},
      {"4294967295", false, 4294967295u},                      {"4294967296", false, std::nullopt},
      {"99999999999999999999", false, std::nullopt},           {"+12", true, 12u},
      {"+12", false, std::nullopt}, {"+", true, std::nullopt}, {"", true, std::nullopt},
      {"-1", true, std::nullopt}, {" 12", true, std::nullopt}, {"12 ", true, std::nullopt},
      {"1e3", true, std::nullopt}, {"++1", true, std::nullopt}, {"0x10", true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u32_decimal(c.text, c.allow_plus), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace talvo::support
