#include <gtest/gtest.h>

#include "support/semver.hpp"

namespace talvo::support {
namespace {

TEST(SemVer, ParsesAndWritesBack) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  } cases[] = {
      {"1.0.0", 1, 0, 0, {}, {}},
      {"0.0.0", 0, 0, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0+001", 1, 0, 0, {}, {"001"}},  // leading zeros are fine in build metadata
      {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre_release, c.pre) << c.text;
    EXPECT_EQ(v->build_metadata, c.build) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, RejectsInvalidTexts) {
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.02.0", "1.0.0-", "1.0.0+", "1.0.0-01",
                           "1.0.0-a..b", "1.0.0-a_b", "v1.0.0", " 1.0.0", "1.0.0 ", "-1.0.0", "1.0.x",
                           "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semver(text).ok()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace talvo::support
