#pragma once
// The smallest size of a window that draws its own title bar (Wayland), as a size request on
// the content below that bar. Pure arithmetic, so it is tested without a display.
//
// There the toolkit takes a geometry-hint minimum as the size of the whole drawn surface,
// invisible shadow margins included, and tells the compositor that size less the margins: a
// 360 x 600 hint lets the user shrink the visible window to 308 x 548 with the default theme.
// A minimum on the content has no such offset: the window's minimum is then the bar's height
// plus the content's, in the same pixels the user sees.
#include "context/window_record.hpp"

namespace talvo::desktop {

// A toolkit size request: -1 for a side the record leaves unlimited.
struct SizeRequest {
  int width = -1, height = -1;
};

// The content's minimum under a title bar title_bar_height pixels high (its minimum height),
// so that bar and content together are no smaller than the record's minimum.
SizeRequest content_minimum_below_title_bar(const context::WindowRecord& record, int title_bar_height);

}  // namespace talvo::desktop
