#include "desktop/window_placement.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::desktop {

namespace {

std::int32_t device(double logical, int scale) { return static_cast<std::int32_t>(std::round(logical * scale)); }

}  // namespace

LogicalPosition centred_position(const context::WindowRecord& r, const WorkArea& area, int scale) {
  if (scale < 1) scale = 1;
  std::int32_t w = device(r.width, scale);
  std::int32_t h = device(r.height, scale);
  if (r.max_width) w = std::min(w, device(*r.max_width, scale));
  if (r.max_height) h = std::min(h, device(*r.max_height, scale));
  if (r.min_width) w = std::max(w, device(*r.min_width, scale));
  if (r.min_height) h = std::max(h, device(*r.min_height, scale));

  std::int32_t ax = device(area.x, scale), ay = device(area.y, scale);
  std::int32_t aw = device(area.width, scale), ah = device(area.height, scale);
  std::int32_t x = ax + (aw - w) / 2;
  std::int32_t y = ay + (ah - h) / 2;
  return {static_cast<double>(x) / scale, static_cast<double>(y) / scale};
}

}  // namespace talvo::desktop
