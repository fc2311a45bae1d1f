#pragma once
// Ctrl +/-/0 and Ctrl+wheel zoom for windows whose record turns zoom hotkeys on (the main
// window's does not). Injected after the window's own initialization scripts.
#include <string>

namespace talvo::bridge {

inline constexpr double kZoomMin = 0.2;
inline constexpr double kZoomMax = 10.0;
inline constexpr double kZoomStep = 0.2;

std::string render_zoom_hotkeys_script();

}  // namespace talvo::bridge
