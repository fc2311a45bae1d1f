#pragma once
// Centring a new window on a monitor's work area. Pure arithmetic, so it is tested without a display.
#include <cstdint>
#include <optional>

#include "context/window_record.hpp"

namespace talvo::desktop {

struct WorkArea {
  int x = 0, y = 0, width = 0, height = 0;  // logical pixels, as GDK reports them
};

struct LogicalPosition {
  double x = 0, y = 0;
};

// A window coordinate or size as the toolkit's int: rounded half away from zero and held to
// the int range (NaN counts as 0), since a double outside it has no int value at all.
int to_int_clamped(double value);

// Where the window's top-left corner goes, in logical pixels. The work is done in device
// pixels (sizes times the monitor's integer scale, rounded half away from zero, clamped to the
// record's limits) with truncating signed 32-bit division, so a window larger than the work
// area starts above or left of it.
LogicalPosition centred_position(const context::WindowRecord& record, const WorkArea& area, int scale);

}  // namespace talvo::desktop
