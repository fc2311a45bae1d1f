#pragma once
// The environment a program the wallet opens (a file manager, a link's handler) gets when the
// wallet runs from its application image: the one the image was started with, which the
// image's AppRun keeps before it sets the image's variables, not the image's library paths,
// GTK and GIO modules, backend and preload.
//
// The kept form is data, never shell: one NAME=VALUE entry a line, where "\\" stands for a
// backslash and "\n" for a newline inside the entry.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::desktop {

// The variable AppRun keeps the form in.
inline constexpr std::string_view kKeptEnvironmentVariable = "TALVO_STARTED_ENVIRONMENT";
// Bounds on what is read of it; AppRun keeps nothing larger (one variable of the system's may
// hold no more than 128 KiB, its name with it).
inline constexpr std::size_t kMaxKeptEnvironmentBytes = 120 * 1024;
inline constexpr std::size_t kMaxKeptEnvironmentEntries = 4096;

// The entries ("NAME=VALUE") of a kept form, in order; nullopt when the text is not one: past
// the bounds, an entry without a name or "=", or an escape other than the two.
std::optional<std::vector<std::string>> parse_kept_environment(std::string_view text);

// The environment for a program the wallet opens, from the kept entries: without what belongs
// to the wallet's own start (the image runtime's APPIMAGE, APPDIR, ARGV0 and OWD, the kept form
// itself, the desktop's start-up token for the wallet's window); a name kept twice counts once,
// the first time.
std::vector<std::string> opened_program_environment(const std::vector<std::string>& kept);

}  // namespace talvo::desktop
