/* A stand-in for the desktop portal's Settings, OpenURI and ProxyResolver interfaces on a (private) session
 * bus.
 * Usage: fake_portal COLOR-SCHEME
 * Owns org.freedesktop.portal.Desktop, answers Read/ReadOne for
 * org.freedesktop.appearance color-scheme with the given number, prints "ready" once the
 * name is owned, prints "answered N" once each answer is written to the bus, and for each
 * line "N" on standard input changes the value and emits SettingChanged; prints "opened URI"
 * for each OpenURI call (and answers with a request handle). Its ProxyResolver answers every
 * lookup with "direct://", as the real portal does without proxy settings (a sandboxed page
 * process asks it for its connections). Ends when standard input closes. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *kXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.portal.OpenURI'>"
    "<method name='OpenURI'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.portal.ProxyResolver'>"
    "<method name='Lookup'><arg type='s' direction='in'/><arg type='as' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

static guint32 scheme;
static GDBusConnection *bus;
static GMainLoop *loop;

static void on_call(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  if (strcmp(iface, "org.freedesktop.portal.OpenURI") == 0) {
    const gchar *parent, *uri;
    g_variant_get(params, "(&s&sa{sv})", &parent, &uri, NULL);
    printf("opened %s\n", uri);
    fflush(stdout);
    g_dbus_method_invocation_return_value(
        inv, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1/open"));
    return;
  }
  const gchar *ns, *key;
  g_variant_get(params, "(&s&s)", &ns, &key);
  if (strcmp(ns, "org.freedesktop.appearance") != 0 || strcmp(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  GVariant *value = g_variant_new_uint32(scheme);
  if (strcmp(method, "Read") == 0) value = g_variant_new_variant(value); /* Read nests once more */
  g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", value));
  /* Tests wait for this line to know the caller has been answered, so the answer must have
   * left this process first. */
  g_dbus_connection_flush_sync(c, NULL, NULL);
  printf("answered %u\n", scheme);
  fflush(stdout);
}

static GVariant *on_get(GDBusConnection *c, const gchar *sender, const gchar *path,
                        const gchar *iface, const gchar *prop, GError **error, gpointer data) {
  return g_variant_new_uint32(2);
}

static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL};

static void on_lookup(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                      const gchar *method, GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  const gchar *direct[] = {"direct://", NULL};
  g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", direct));
}

static GVariant *on_get_resolver(GDBusConnection *c, const gchar *sender, const gchar *path,
                                 const gchar *iface, const gchar *prop, GError **error, gpointer data) {
  return g_variant_new_uint32(1);
}

static const GDBusInterfaceVTable resolver_vtable = {on_lookup, on_get_resolver, NULL};

static void on_name(GDBusConnection *c, const gchar *name, gpointer data) {
  printf("ready\n");
  fflush(stdout);
}

static void on_name_lost(GDBusConnection *c, const gchar *name, gpointer data) {
  fprintf(stderr, "fake_portal: could not own %s\n", name);
  exit(1);
}

static gboolean on_stdin(GIOChannel *ch, GIOCondition cond, gpointer data) {
  gchar *line = NULL;
  gsize len = 0;
  GIOStatus st = g_io_channel_read_line(ch, &line, &len, NULL, NULL);
  if (st != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  scheme = (guint32)strtoul(line, NULL, 10);
  g_free(line);
  g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(scheme)),
                                NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  printf("changed %u\n", scheme);
  fflush(stdout);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s COLOR-SCHEME\n", argv[0]);
    return 2;
  }
  scheme = (guint32)strtoul(argv[1], NULL, 10);
  GError *error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "fake_portal: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kXml, NULL);
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                    &vtable, NULL, NULL, &error);
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[1],
                                    &vtable, NULL, NULL, &error);
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[2],
                                    &resolver_vtable, NULL, NULL, &error);
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                               on_name, on_name_lost, NULL, NULL);
  GIOChannel *in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
  loop = g_main_loop_new(NULL, FALSE);
  g_main_loop_run(loop);
  return 0;
}
