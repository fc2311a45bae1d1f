#pragma once
// The default window icon: raw RGBA pixels compiled into the program.
#include <cstdint>
#include <span>

namespace talvo::context {

struct WindowIcon {
  std::uint32_t width;
  std::uint32_t height;
  // Rows top to bottom, pixels left to right, 4 bytes each (R, G, B, A; not premultiplied).
  std::span<const std::uint8_t> rgba;
};

// Refers to the constant pixels; nothing is copied or computed at start.
const WindowIcon& default_window_icon();

}  // namespace talvo::context
