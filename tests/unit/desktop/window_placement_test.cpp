/*
 * Checks where a window goes when it is centred in a work area, and how doubles become ints on the
 * way. The size is first held between the record's minimum and maximum, then half of the remaining
 * space is added to the area's origin on each axis.
 */
#include <gtest/gtest.h>

#include "desktop/window_placement.hpp"

#include <cstdint>
#include <limits>
#include <utility>

namespace talvo::desktop {
namespace {

// The minimum of 360 by 600 applies to every record built here. A 100 by 100 window in a 1000 by
// 1000 area is therefore placed at (1000 - 360) / 2 = 320 and (1000 - 600) / 2 = 200.
context::WindowRecord main_like(double w, double h) {
  context::WindowRecord r;
  r.centre = true;
  r.width = w;
  r.height = h;
  r.min_width = 360;
  r.min_height = 600;
  return r;
}

TEST(Centring, PlacesTheWindowInTheMiddleOfTheWorkArea) {
  // The larger window shows the truncation: (1023 - 1280) / 2 is -128.5 and becomes -128, where
  // rounding down would give -129.
  struct Case {
    const char* what;
    context::WindowRecord record;
    WorkArea area;
    int scale;
    double x, y;
  } cases[] = {
      {"scale 1 with a panel", main_like(1280, 800), {0, 0, 1920, 1040}, 1, 320, 120},
      {"scale 1 full screen", main_like(1280, 800), {0, 0, 1920, 1080}, 1, 320, 140},
      // 2560x1600 device pixels on a 3840x2160 area: (640, 280) device = (320, 140) logical.
      {"scale 2", main_like(1280, 800), {0, 0, 1920, 1080}, 2, 320, 140},
      {"offset work area", main_like(1280, 800), {100, 50, 1920, 1040}, 1, 420, 170},
      // Larger than the area: starts above and left of it; truncation toward zero.
      {"larger than the area", main_like(1280, 800), {0, 0, 1023, 767}, 1, -128, -16},
      {"odd difference truncates", main_like(1280, 800), {0, 0, 1281, 801}, 1, 0, 0},
      {"minimum enforced", main_like(100, 100), {0, 0, 1000, 1000}, 1, 320, 200},
  };
  for (const auto& c : cases) {
    LogicalPosition p = centred_position(c.record, c.area, c.scale);
    EXPECT_DOUBLE_EQ(p.x, c.x) << c.what;
    EXPECT_DOUBLE_EQ(p.y, c.y) << c.what;
  }
}

TEST(Centring, MaximumLimitsTheSize) {
  // The maximum wins over the requested size: (1920 - 1000) / 2 = 460 and (1080 - 700) / 2 = 190.
  context::WindowRecord r = main_like(1280, 800);
  r.max_width = 1000;
  r.max_height = 700;
  LogicalPosition p = centred_position(r, {0, 0, 1920, 1080}, 1);
  EXPECT_DOUBLE_EQ(p.x, 460);
  EXPECT_DOUBLE_EQ(p.y, 190);
}

TEST(WindowCoordinates, OutOfRangeValuesAreHeldToTheIntRange) {
  // Halves round away from zero, as std::round does. NaN is near neither end of the range and
  // gives 0.
  const std::pair<double, int> cases[] = {
      {1280.4, 1280}, {-0.5, -1}, {2.5, 3},
      {1e12, INT32_MAX}, {-1e12, INT32_MIN}, {std::numeric_limits<double>::infinity(), INT32_MAX},
      {-std::numeric_limits<double>::infinity(), INT32_MIN}, {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(to_int_clamped(value), expected) << value;
}

TEST(Centring, AHugeRecordSizeStillGivesAPosition) {
  // Sizes beyond the int range are held to it instead of overflowing the arithmetic.
  LogicalPosition p = centred_position(main_like(1e12, 1e12), {0, 0, 1920, 1080}, 1);
  // The LL suffix makes the expected value 64 bits wide; 1920 - INT32_MIN further down would
  // overflow an int.
  EXPECT_DOUBLE_EQ(p.x, static_cast<double>((1920LL - INT32_MAX) / 2));
  EXPECT_DOUBLE_EQ(p.y, static_cast<double>((1080LL - INT32_MAX) / 2));
  context::WindowRecord negative = main_like(-1e12, -1e12);
  // With the minimum still set, the negative size would be raised to 360 by 600 and the lower end
  // of the range would not be reached.
  negative.min_width.reset();
  negative.min_height.reset();
  p = centred_position(negative, {0, 0, 1920, 1080}, 1);
  EXPECT_DOUBLE_EQ(p.x, static_cast<double>((1920LL - INT32_MIN) / 2));
}

}  // namespace
}  // namespace talvo::desktop
