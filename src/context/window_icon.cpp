#include "context/window_icon.hpp"

namespace talvo::context {
namespace detail {
// Generated at build time by tools/make_icon.
extern const std::uint8_t kWindowIconPixels[256 * 256 * 4];
}  // namespace detail

const WindowIcon& default_window_icon() {
  static const WindowIcon icon{256, 256, std::span<const std::uint8_t>(detail::kWindowIconPixels)};
  return icon;
}

}  // namespace talvo::context
