#pragma once
// Every program the wallet opens (the folder of a download, a link's handler without the
// portal, anything else through GIO's application launching) is started with a launch
// context from here. Run from its application image, the wallet's own environment holds the
// image's library paths, GTK and GIO modules, X11 backend and preload, which would make a
// host program load the image's libraries over its own; the launch context gives it the
// environment the image was started with instead. The installed program's launches are
// left exactly as GTK makes them.
#include <gtk/gtk.h>

namespace talvo::host {

// Called once by the run sequence, before any launch: `from_image` when the engine is carried
// by an application image; then the environment AppRun kept is read (one line on standard
// error when it is not a kept form, and launches keep the wallet's own).
void keep_launch_environment(bool from_image);

// A new launch context for `display` (the default display for nullptr) that gives the started
// program the kept environment, when there is one.
GAppLaunchContext* new_launch_context(GdkDisplay* display);

// Opens `uri` with the desktop's default application, as gtk_show_uri_on_window does, through
// a launch context of new_launch_context() (a portal GTK is told to use still takes it).
gboolean show_uri_on_window(GtkWindow* parent, const char* uri, guint32 timestamp, GError** error);

}  // namespace talvo::host
