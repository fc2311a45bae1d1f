#pragma once
// Builds the GTK window for a window record (everything but the web view inside it).
#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "context/window_icon.hpp"
#include "context/window_record.hpp"
#include "support/json.hpp"

namespace talvo::host {

struct WindowParts {
  GtkWindow* window = nullptr;
  GtkWidget* content = nullptr;  // vertical GtkBox the web view goes into
};

// Receives the window's own events (moves, resizes, focus, scale, close) as shell event
// names ("shell://resize", ...) with their payload.
using WindowEventSink = std::function<void(std::string_view event, const support::json::Value& payload)>;

// The engine's page processes find the X server through DISPLAY alone. When GTK took the
// display from its --display option, DISPLAY may be unset or name another server: this
// exports the one GTK opened (X11 only), so that page processes start on it too.
void export_display_to_children();

// The window, not shown yet: its web view comes first, so that the page's first request goes
// out before the window's own start (mapping, the first frames) takes the main thread.
WindowParts create_window(GtkApplication* app, const context::WindowRecord& record,
                          const context::WindowIcon& icon, WindowEventSink events);

// Shows the window, with everything in it, or keeps it hidden, as the record says.
void show_window(GtkWindow* window, const context::WindowRecord& record);

}  // namespace talvo::host
