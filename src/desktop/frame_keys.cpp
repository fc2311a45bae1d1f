#include "desktop/frame_keys.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::desktop {

FrameAction action_for_key(FrameKey key, KeyModifiers m) {
  if (m.super) return FrameAction::None;
  const bool plain = !m.ctrl && !m.shift && !m.alt;
  switch (key) {
    case FrameKey::F5:
      if (m.alt) return FrameAction::None;
      if (plain) return FrameAction::Reload;
      return FrameAction::ReloadFromNetwork;  // Shift, Ctrl or both
    case FrameKey::R:
      if (!m.ctrl || m.alt) return FrameAction::None;
      return m.shift ? FrameAction::ReloadFromNetwork : FrameAction::Reload;
    case FrameKey::Plus:
    case FrameKey::Equal:
    case FrameKey::Minus:
    case FrameKey::Zero:
      if (!m.ctrl || m.alt) return FrameAction::None;
      if (key == FrameKey::Minus) return FrameAction::ZoomOut;
      if (key == FrameKey::Zero) return FrameAction::ZoomReset;
      return FrameAction::ZoomIn;
    case FrameKey::Q:
    case FrameKey::W:
    case FrameKey::P:
      // Ctrl alone: with Shift or Alt these are other programs' (and pages') shortcuts.
      if (!m.ctrl || m.shift || m.alt) return FrameAction::None;
      return key == FrameKey::P ? FrameAction::Print : FrameAction::Close;
    case FrameKey::Other: break;
  }
  return FrameAction::None;
}

std::optional<int> zoom_after(int current, FrameAction action) {
  int next = 0;
  switch (action) {
    case FrameAction::ZoomReset: return kZoomDefault;
    // Rounds down, then adds a step: 95 gives 9, then 10, so 100; 100 gives 110.
    case FrameAction::ZoomIn: next = (current >= 0 ? current / kZoomStep + 1 : 0) * kZoomStep; break;
    // Rounds up, then takes a step off: 95 gives 100, then 90; 100 gives 90.
    case FrameAction::ZoomOut: next = (current + kZoomStep - 1) / kZoomStep * kZoomStep - kZoomStep; break;
    default: return std::nullopt;
  }
  return std::clamp(next, kZoomMin, kZoomMax);
}

int WheelZoom::steps_for(double delta_y) {
  // An infinity or NaN would stay in pending_ and spoil every later sum.
  if (!std::isfinite(delta_y)) return 0;
  // A change of direction drops what was left over the other way.
  if ((pending_ > 0 && delta_y < 0) || (pending_ < 0 && delta_y > 0)) pending_ = 0;
  pending_ += delta_y;
  // Two deltas of -0.6 make -1.2: one step in is returned and -0.2 stays pending.
  const double whole = std::trunc(pending_);
  pending_ -= whole;
  // Clamp so that a huge delta cannot overflow; a few steps already reach either end.
  return -static_cast<int>(std::clamp(whole, -100.0, 100.0));
}

}  // namespace talvo::desktop
