/*
 * Checks how a window's minimum size becomes the minimum for the content below its title bar. The
 * bar's height comes off the height alone, and -1 in the result means no limit, which differs from
 * a limit of 0.
 */
#include <gtest/gtest.h>

#include "desktop/window_minimum.hpp"

#include <cstdint>
#include <optional>

namespace talvo::desktop {
namespace {

context::WindowRecord with_minimum(std::optional<double> width, std::optional<double> height) {
  context::WindowRecord r;
  r.min_width = width;
  r.min_height = height;
  return r;
}

TEST(ContentMinimumBelowTitleBar, BarAndContentTogetherMakeTheRecordsMinimum) {
  // A minimum of 30 under a bar of 47 would give -17, which is raised to 0 because negative values
  // must not be mistaken for the -1 of no limit. A huge height is held to INT32_MAX before the bar
  // comes off, hence INT32_MAX - 47.
  struct Case {
    const char* what;
    context::WindowRecord record;
    int bar;
    int width, height;
  } cases[] = {
      // The main window under the default theme's 47-pixel header bar.
      {"main window", with_minimum(360, 600), 47, 360, 553},
      {"fractional minimum rounds", with_minimum(359.5, 600.4), 47, 360, 553},
      {"each limit on its own: width", with_minimum(360, std::nullopt), 47, 360, -1},
      {"each limit on its own: height", with_minimum(std::nullopt, 600), 47, -1, 553},
      {"no limits", with_minimum(std::nullopt, std::nullopt), 47, -1, -1},
      {"bar taller than the minimum", with_minimum(360, 30), 47, 360, 0},
      {"bar not measured", with_minimum(360, 600), 0, 360, 600},
      {"negative bar counts as none", with_minimum(360, 600), -5, 360, 600},
      {"negative minimum holds nothing back", with_minimum(-10, -10), 47, 0, 0},
      {"huge minimum stays in range", with_minimum(1e12, 1e12), 47, INT32_MAX, INT32_MAX - 47},
      {"minimum below the int range", with_minimum(360, -1e12), 47, 360, 0},
  };
  for (const auto& c : cases) {
    const SizeRequest got = content_minimum_below_title_bar(c.record, c.bar);
    EXPECT_EQ(got.width, c.width) << c.what;
    EXPECT_EQ(got.height, c.height) << c.what;
  }
}

}  // namespace
}  // namespace talvo::desktop
