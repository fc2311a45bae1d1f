#include "desktop/window_minimum.hpp"

#include <algorithm>
#include <cstdint>

#include "desktop/window_placement.hpp"

namespace talvo::desktop {

SizeRequest content_minimum_below_title_bar(const context::WindowRecord& r, int title_bar_height) {
  SizeRequest request;
  // A negative minimum holds nothing back: 0, not -1, which would stand for "no limit set".
  if (r.min_width) request.width = std::max(0, to_int_clamped(*r.min_width));
  if (r.min_height) {
    // In 64 bits: the record's minimum may be anywhere in the int range.
    const std::int64_t rest = std::int64_t{to_int_clamped(*r.min_height)} - std::max(0, title_bar_height);
    request.height = static_cast<int>(std::clamp<std::int64_t>(rest, 0, INT32_MAX));
  }
  return request;
}

}  // namespace talvo::desktop
