#! /usr/bin/env bash
# GTK environment of the application image. Sourced by AppRun (so "$0" is AppRun):
# the image's own GTK modules, schemas and data come before the system's, the X11
# backend is forced, and the Adwaita theme follows the desktop's light or dark choice.

# The desktop's theme only decides light or dark; a missing or failing gsettings
# must not stop the launch (AppRun runs with set -e), it just means light.
gtk_theme_variant="light"
if desktop_gtk_theme="$(gsettings get org.gnome.desktop.interface gtk-theme 2>/dev/null)"; then
    if [[ "${desktop_gtk_theme,,}" == *dark* ]]; then
        gtk_theme_variant="dark"
    fi
fi

# APPIMAGE_GTK_THEME is the user's override. It is read, never assigned, so it
# reaches the application only if the user exported it.
gtk_theme="${APPIMAGE_GTK_THEME:-Adwaita:$gtk_theme_variant}"

APPDIR="${APPDIR:-"$(dirname -- "$(readlink -f -- "$0")")"}"

export APPDIR
export GTK_DATA_PREFIX="$APPDIR"
export GTK_THEME="$gtk_theme"
export GDK_BACKEND=x11
export XDG_DATA_DIRS="$APPDIR/usr/share:/usr/share:${XDG_DATA_DIRS-}"
export GSETTINGS_SCHEMA_DIR="$APPDIR//usr/share/glib-2.0/schemas"
export GTK_EXE_PREFIX="$APPDIR//usr"
export GTK_PATH="$APPDIR//usr/lib/@TALVO_MULTIARCH@/gtk-3.0:/usr/lib64/gtk-3.0:/usr/lib/@TALVO_MULTIARCH@/gtk-3.0"
export GTK_IM_MODULE_FILE="$APPDIR//usr/lib/@TALVO_MULTIARCH@/gtk-3.0/3.0.0/immodules.cache"
export GDK_PIXBUF_MODULE_FILE="$APPDIR//usr/lib/@TALVO_MULTIARCH@/gdk-pixbuf-2.0/2.10.0/loaders.cache"
export GIO_EXTRA_MODULES="$APPDIR/usr/lib/@TALVO_MULTIARCH@/gio/modules"
