#pragma once
// The desktop's light or dark preference, read from the desktop portal's Settings
// interface on the session bus.

namespace talvo::host {

// Call on the main thread when a window is created. Asks the portal for
// org.freedesktop.appearance color-scheme and sets "gtk-application-prefer-dark-theme"
// to (value == 1); if the portal cannot be asked, the setting is left as it is. The first
// call also follows the portal's SettingChanged signal for the rest of the run. Never
// blocks: the answer is applied when it arrives.
void follow_colour_scheme();

// The setting's value for a portal color-scheme value: 1 means "prefer dark".
constexpr bool prefers_dark(unsigned colour_scheme) { return colour_scheme == 1; }

}  // namespace talvo::host
