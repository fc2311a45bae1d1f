#include "host/window/colour_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>

namespace talvo::host {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

GDBusConnection* g_bus = nullptr;  // kept for the signal subscription, for the whole run

// The portal wraps the value in one or more variants ("Read" adds one more than "ReadOne").
bool colour_scheme_value(GVariant* v, guint32* out) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    // GVariant bounds the nesting (128 levels), so this recursion is bounded too.
    g_autoptr(GVariant) inner = g_variant_get_variant(v);
    return colour_scheme_value(inner, out);
  }
  if (!g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return false;
  *out = g_variant_get_uint32(v);
  return true;
}

void apply(guint32 scheme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  g_object_set(settings, kPreferDark, prefers_dark(scheme) ? TRUE : FALSE, nullptr);
}

void on_read(GObject* source, GAsyncResult* res, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
  if (!reply) return;  // no portal: leave the theme as it is
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(reply, "(v)", &value);
  guint32 scheme = 0;
  if (colour_scheme_value(value, &scheme)) apply(scheme);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* params, gpointer) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  guint32 scheme = 0;
  if (std::strcmp(ns, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0 &&
      colour_scheme_value(value, &scheme))
    apply(scheme);
}

void read_setting(GDBusConnection* bus) {
  g_dbus_connection_call(bus, kPortalService, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, nullptr);
}

void on_bus(GObject*, GAsyncResult* res, gpointer) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(res, &error);
  if (!bus) return;  // no session bus: nothing to follow
  g_bus = bus;  // the program's reference, kept for the whole run
  // Subscribed on the main context: changes arrive on the GTK thread.
  g_dbus_connection_signal_subscribe(bus, kPortalService, kSettingsInterface, "SettingChanged",
                                     kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_setting_changed, nullptr, nullptr);
  read_setting(bus);
}

bool g_following = false;

}  // namespace

void follow_colour_scheme() {
  if (g_bus) {
    read_setting(g_bus);  // a later window: read the current value again
    return;
  }
  if (g_following) return;  // the bus is still being connected; its answer covers this call
  g_following = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace talvo::host
