#pragma once
// The settings of one window and its web view, as the Linux program acts on them.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "support/url.hpp"

namespace talvo::context {

// Where the web view goes first.
struct AppPath {
  std::string path;  // relative to the application's content base
};
struct ExternalUrl {
  support::Url url;  // http or https
};
struct CustomSchemeUrl {
  support::Url url;
};
using InitialAddress = std::variant<AppPath, ExternalUrl, CustomSchemeUrl>;

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

enum class Theme { Light, Dark };

struct KeepOnScreenMargin {
  std::uint32_t width = 0, height = 0;  // device pixels
};
using KeepOnScreen = std::variant<bool, KeepOnScreenMargin>;

enum class BackgroundThrottling { Disabled, Suspend, Throttle };

struct WindowRecord {
  // Identity and content.
  std::string label;
  bool create_at_start = true;
  InitialAddress initial_address = AppPath{"index.html"};
  std::string title;
  std::optional<std::string> parent;

  // Geometry, in logical pixels.
  std::optional<double> x, y;
  bool centre = false;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<KeepOnScreen> keep_on_screen;

  // Behaviour.
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focused = true;
  bool focusable = true;
  bool maximized = false;
  bool visible = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;

  // Appearance.
  bool decorations = true;
  bool transparent = false;
  std::optional<Theme> theme;
  std::optional<Colour> background_colour;

  // Web view.
  std::optional<std::string> user_agent;
  bool drag_drop = true;
  bool private_browsing = false;
  std::optional<support::Url> proxy_url;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<BackgroundThrottling> background_throttling;
  bool scripts_disabled = false;
  std::optional<std::string> data_directory;
  std::optional<std::string> additional_browser_args;
};

}  // namespace talvo::context
