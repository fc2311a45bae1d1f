#pragma once
// The keys a desktop program answers around its page: reload, zoom, close and print. The page
// sees each key first; only a key it leaves alone reaches these decisions. (Alt+Left and Alt+Right, back and
// forward, are decided in the page's own world: bridge/scripts/history_keys.js.)
#include <optional>

namespace talvo::desktop {

// The key as the keyboard layout gives it (the host maps its key symbols onto these; the
// keypad's +, - and 0 count as Plus, Minus and Zero).
enum class FrameKey { F5, R, Plus, Equal, Minus, Zero, Q, W, P, Other };

struct KeyModifiers {
  bool ctrl = false, shift = false, alt = false, super = false;
};

enum class FrameAction { None, Reload, ReloadFromNetwork, ZoomIn, ZoomOut, ZoomReset, Close, Print };

// F5 and Ctrl+R reload; Shift+F5, Ctrl+F5 and Ctrl+Shift+R reload from the network; Ctrl
// with +, =, - or 0 zooms (Shift allowed, as + takes it on many layouts); Ctrl+Q and Ctrl+W
// close the program as closing its one window does; Ctrl+P prints. Anything else, and
// anything with Super, is None.
FrameAction action_for_key(FrameKey key, KeyModifiers mods);

// Zoom of the web view in percent: steps of 10 between 30 and 300, 100 at the start.
inline constexpr int kZoomDefault = 100, kZoomStep = 10, kZoomMin = 30, kZoomMax = 300;

// The zoom after `action` (ZoomIn, ZoomOut or ZoomReset) from `current`; nullopt for any other
// action. A current value off the steps (set elsewhere) moves to the next step in the
// action's direction.
std::optional<int> zoom_after(int current, FrameAction action);

// Ctrl+wheel: whole clicks zoom one step each; smooth (touchpad) deltas add up, and every
// whole unit of them is a step. Upwards (negative delta) zooms in.
class WheelZoom {
 public:
  // The steps to take now for a vertical delta: > 0 in, < 0 out, 0 none yet.
  int steps_for(double delta_y);

 private:
  double pending_ = 0;
};

}  // namespace talvo::desktop
