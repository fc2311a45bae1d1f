/*
 * Checks how a page's memory limit in MiB is derived from physical memory in bytes, and how a text
 * may then lower it. The limit is a quarter, held between 1024 and 3072; a text that is not a
 * plain positive number leaves it unchanged.
 */
#include <gtest/gtest.h>

#include "desktop/page_memory_limit.hpp"

#include <cstdint>

namespace talvo::desktop {
namespace {

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

TEST(PageMemoryLimit, AQuarterOfPhysicalMemoryBetweenFloorAndCeiling) {
  // A quarter of UINT64_MAX is about 2^42 MiB, which does not fit in 32 bits, so the ceiling has
  // to apply before the value is narrowed.
  struct Case {
    std::uint64_t physical;
    std::uint32_t expected_mib;
  } cases[] = {
      {0, 1024},              // memory unknown: the floor
      {2 * kGiB, 1024},       // a quarter is 512 MiB: the floor
      {4 * kGiB, 1024},
      {6 * kGiB, 1536},
      {8 * kGiB + 4096, 2048},
      {12 * kGiB, 3072},
      {64 * kGiB, 3072},      // the ceiling
      {UINT64_MAX, 3072},
  };
  for (const auto& c : cases) EXPECT_EQ(page_memory_limit_mib(c.physical), c.expected_mib) << c.physical;
}

TEST(PageMemoryLimit, ATestBuildMayOnlyLowerIt) {
  struct Case {
    const char* text;
    std::uint32_t expected_mib;
  } cases[] = {
      {"200", 200}, {"2047", 2047}, {"2048", 2048},
      {"4096", 2048},        // never raised
      {"99999999999", 2048},  // out of range
      {"0", 2048}, {"", 2048}, {"-5", 2048}, {"+5", 2048}, {" 5", 2048}, {"5 ", 2048}, {"5MiB", 2048},
      {"0x10", 2048}, {"1.5", 2048},
  };
  for (const auto& c : cases) EXPECT_EQ(lowered_page_memory_limit_mib(c.text, 2048), c.expected_mib) << c.text;
}

}  // namespace
}  // namespace talvo::desktop
