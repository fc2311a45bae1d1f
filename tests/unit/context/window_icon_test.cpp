/*
 * Checks the default window icon, a 256 by 256 RGBA image with a diagonal gradient, at chosen
 * pixels and then over the whole image against a floating-point form of its formula.
 */
#include "context/window_icon.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace talvo::context {
namespace {

// Rows follow one another with four bytes per pixel, so (2, 0) starts at byte 8 and (0, 1) at byte
// 1024. The coordinates are not range-checked. Returning int makes a failure print numbers instead
// of characters.
std::array<int, 4> pixel(const WindowIcon& icon, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * icon.width + x) * 4;
  return {icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2], icon.rgba[i + 3]};
}

TEST(WindowIconTest, SizeAndLayout) {
  const WindowIcon& icon = default_window_icon();
  EXPECT_EQ(icon.width, 256u);
  EXPECT_EQ(icon.height, 256u);
  EXPECT_EQ(icon.rgba.size(), 262144u);
  // Constant data referred to, not rebuilt per call.
  EXPECT_EQ(default_window_icon().rgba.data(), icon.rgba.data());
}

TEST(WindowIconTest, GradientValues) {
  const WindowIcon& icon = default_window_icon();
  // At (60, 40) s is 100: red is 16800 / 512 = 32.8, giving 33; green is 255 - 33.2 = 221.8,
  // giving 222; blue is 209 + 7.4 = 216.4, giving 216.
  const struct {
    std::uint32_t x, y;
    std::array<int, 4> rgba;
  } cases[] = {
      {0, 0, {0, 255, 209, 255}},       {255, 0, {84, 170, 228, 255}},
      {0, 255, {84, 170, 228, 255}},    {128, 127, {84, 170, 228, 255}},
      {255, 255, {167, 86, 247, 255}},  {1, 0, {0, 255, 209, 255}},
      // Off the corners, where rounding matters: s = 2 and s = 100.
      {2, 0, {1, 254, 209, 255}},       {60, 40, {33, 222, 216, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(pixel(icon, c.x, c.y), c.rgba) << c.x << "," << c.y;
}

TEST(WindowIconTest, EveryPixelFollowsTheFormulaAndIsOpaque) {
  const WindowIcon& icon = default_window_icon();
  // The formula as written, in floating point (the generator works in integers).
  auto channel = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) {
      const auto p = pixel(icon, x, y);
      const double s = x + y;
      // s is at most 510 while the divisor is 512, so the last corner stops just short of the full
      // change: red comes to 167.3 and rounds to 167, not 168.
      const std::array<int, 4> expected = {channel(168 * s / 512), channel(255 - 170 * s / 512),
                                           channel(209 + 38 * s / 512), 255};
      ASSERT_EQ(p, expected) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace talvo::context
