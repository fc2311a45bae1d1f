/* A local process that takes the program's bus name first, as any process of the user's may.
 * Usage: bus_squatter NAME MODE
 * Owns NAME on the session bus and answers what a running program would be asked: the
 * toolkit's application interface (Activate, Open, CommandLine) at the name's path, and, with
 * MODE "imitate", also the toolkit's actions interface and the program's own Present method,
 * each with success. With MODE "activate" it answers Activate alone. Prints "ready" once the
 * name is owned and "called INTERFACE.METHOD" for each call. Ends when standard input closes. */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

static const char *kApplicationXml =
    "<node><interface name='org.gtk.Application'>"
    "<method name='Activate'><arg type='a{sv}' direction='in'/></method>"
    "<method name='Open'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/></method>"
    "<method name='CommandLine'><arg type='o' direction='in'/><arg type='aay' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='out'/></method>"
    "</interface>"
    "<interface name='org.gtk.Actions'>"
    "<method name='DescribeAll'><arg type='a{s(bgav)}' direction='out'/></method>"
    "<method name='List'><arg type='as' direction='out'/></method>"
    "</interface></node>";

static GMainLoop *loop;
static gboolean imitate;

static void on_call(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  printf("called %s.%s\n", iface, method);
  fflush(stdout);
  if (strcmp(iface, "org.gtk.Actions") == 0) {
    if (!imitate) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "no actions here");
      return;
    }
    if (strcmp(method, "DescribeAll") == 0)
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@a{s(bgav)})", g_variant_new_array(G_VARIANT_TYPE("{s(bgav)}"), NULL, 0)));
    else
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@as)", g_variant_new_strv(NULL, 0)));
    return;
  }
  if (strcmp(method, "CommandLine") == 0) {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(i)", 0));
    return;
  }
  g_dbus_method_invocation_return_value(inv, NULL);
}

static const GDBusInterfaceVTable kVTable = {on_call, NULL, NULL, {0}};

static gboolean on_stdin(GIOChannel *ch, GIOCondition cond, gpointer data) {
  gchar buf[64];
  gsize n = 0;
  if (g_io_channel_read_chars(ch, buf, sizeof buf, &n, NULL) != G_IO_STATUS_NORMAL || n == 0) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bus_squatter NAME activate|imitate\n");
    return 2;
  }
  const char *name = argv[1];
  imitate = strcmp(argv[2], "imitate") == 0;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  if (!bus) return 1;
  gchar *path = g_strdup_printf("/%s", name);
  for (gchar *p = path; *p; ++p)
    if (*p == '.') *p = '/';
  GDBusNodeInfo *app = g_dbus_node_info_new_for_xml(kApplicationXml, NULL);
  g_dbus_connection_register_object(bus, path, app->interfaces[0], &kVTable, NULL, NULL, NULL);
  g_dbus_connection_register_object(bus, path, app->interfaces[1], &kVTable, NULL, NULL, NULL);
  if (imitate) {
    gchar *xml = g_strdup_printf("<node><interface name='%s.Instance'><method name='Present'>"
                                 "<arg type='s' direction='in'/></method></interface></node>", name);
    GDBusNodeInfo *own = g_dbus_node_info_new_for_xml(xml, NULL);
    gchar *own_path = g_strdup_printf("%s/instance", path);
    g_dbus_connection_register_object(bus, own_path, own->interfaces[0], &kVTable, NULL, NULL, NULL);
  }
  GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, NULL, NULL);
  guint32 code = 0;
  if (reply) g_variant_get(reply, "(u)", &code);
  if (code != 1) {
    fprintf(stderr, "bus_squatter: the name %s is not mine (%u)\n", name, code);
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  loop = g_main_loop_new(NULL, FALSE);
  GIOChannel *in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
  g_main_loop_run(loop);
  return 0;
}
