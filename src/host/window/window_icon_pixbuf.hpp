#pragma once
// Gives a GTK window the program's default icon.
#include <gtk/gtk.h>

#include "context/window_icon.hpp"

namespace talvo::host {

// True when the pixels can back a GdkPixbuf of the icon's size: width, height and row
// stride at least 1, and at least stride x (height - 1) + width x 4 bytes of data.
bool icon_fits_pixbuf(const context::WindowIcon& icon);

// Wraps the icon's pixels in a GdkPixbuf without copying them and sets it on the
// window; the pixels must outlive the window (the context's icon is constant data).
// Pixels that do not fit the declared size are a fatal error.
void apply_default_window_icon(GtkWindow* window, const context::WindowIcon& icon);

}  // namespace talvo::host
