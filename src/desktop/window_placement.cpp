/*
 * Scales logical sizes and the work area to whole device pixels, centres the window there, then
 * divides back to logical units. Both functions depend only on their arguments.
 */
#include "desktop/window_placement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace talvo::desktop {

namespace {

std::int32_t device(double logical, int scale) { return to_int_clamped(logical * scale); }

}  // namespace

int to_int_clamped(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (rounded >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int>(rounded);
}

LogicalPosition centred_position(const context::WindowRecord& r, const WorkArea& area, int scale) {
  // A scale of 0 would divide by zero in the return statement.
  if (scale < 1) scale = 1;
  std::int32_t w = device(r.width, scale);
  std::int32_t h = device(r.height, scale);
  if (r.max_width) w = std::min(w, device(*r.max_width, scale));
  if (r.max_height) h = std::min(h, device(*r.max_height, scale));
  // The minimum comes after the maximum, so it wins a conflict: width 500 with maximum 300 and
  // minimum 400 becomes 300, then 400.
  if (r.min_width) w = std::max(w, device(*r.min_width, scale));
  if (r.min_height) h = std::max(h, device(*r.min_height, scale));

  std::int32_t ax = device(area.x, scale), ay = device(area.y, scale);
  std::int32_t aw = device(area.width, scale), ah = device(area.height, scale);
  // In 64 bits: with sizes held to the int range, aw - w alone can leave 32 bits.
  const std::int64_t x = std::int64_t{ax} + (std::int64_t{aw} - w) / 2;
  // Division truncates toward zero: height 600 and window 801 give -201 / 2 = -100.
  const std::int64_t y = std::int64_t{ay} + (std::int64_t{ah} - h) / 2;
  return {static_cast<double>(x) / scale, static_cast<double>(y) / scale};
}

}  // namespace talvo::desktop
