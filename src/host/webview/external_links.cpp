#include "host/webview/external_links.hpp"

#include <gdk/gdkx.h>
#include <glib/gi18n-lib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "desktop/external_link.hpp"
#include "host/gobject_ptr.hpp"
#include "host/launch_context.hpp"

namespace talvo::host {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kOpenUriInterface = "org.freedesktop.portal.OpenURI";
constexpr auto kDialogFlags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);

// A link on its way to the desktop, with the window it came from (weakly: it may close).
struct LinkToOpen {
  LinkToOpen(GtkWindow* window, std::string u) : uri(std::move(u)) { g_weak_ref_init(&parent, window); }
  ~LinkToOpen() { g_weak_ref_clear(&parent); }
  LinkToOpen(const LinkToOpen&) = delete;
  LinkToOpen& operator=(const LinkToOpen&) = delete;
  GWeakRef parent;
  std::string uri;
};

GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void report_failure(GtkWindow* parent, const char* reason) {
  std::fprintf(stderr, "TALVO Wallet: no application opened the link: %s\n", reason);
  GtkWidget* dialog = gtk_message_dialog_new(parent, kDialogFlags,
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             _("No application could open the link"));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// Without a portal: GTK's own default handler for the address's scheme.
void open_with_toolkit(LinkToOpen& link) {
  auto parent = GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(g_weak_ref_get(&link.parent)));
  g_autoptr(GError) error = nullptr;
  if (!show_uri_on_window(parent.get(), link.uri.c_str(), GDK_CURRENT_TIME, &error))
    report_failure(parent.get(), error->message);
}

// Only a missing portal falls back to the toolkit; a portal's own refusal stands.
bool portal_missing(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

void on_open_uri_done(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<LinkToOpen> link(static_cast<LinkToOpen*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
  if (reply) return;  // the portal has it (and may ask the user which application)
  if (portal_missing(error)) {
    open_with_toolkit(*link);
    return;
  }
  auto parent = GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(g_weak_ref_get(&link->parent)));
  report_failure(parent.get(), error->message);
}

std::string portal_parent(GtkWindow* window) {
  if (!window) return {};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) {
    g_autofree char* id = g_strdup_printf("x11:%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(gdk)));
    return id;
  }
  return {};  // Wayland would need an exported handle; the portal copes without a parent
}

void on_bus(GObject*, GAsyncResult* res, gpointer data) {
  std::unique_ptr<LinkToOpen> link(static_cast<LinkToOpen*>(data));
  g_autoptr(GError) error = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(res, &error));
  if (!bus) {
    open_with_toolkit(*link);
    return;
  }
  auto parent = GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(g_weak_ref_get(&link->parent)));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  GVariant* args = g_variant_new("(ssa{sv})", portal_parent(parent.get()).c_str(), link->uri.c_str(), &options);
  g_dbus_connection_call(bus.get(), kPortalService, kPortalPath, kOpenUriInterface, "OpenURI", args,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_open_uri_done,
                         link.release());
}

void open_with_desktop(GtkWindow* parent, const std::string& uri) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new LinkToOpen(parent, uri));
}

struct AskState {
  std::string uri;
};

void free_ask_state(gpointer data, GClosure*) { delete static_cast<AskState*>(data); }

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* ask = static_cast<AskState*>(data);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  if (response == GTK_RESPONSE_ACCEPT) open_with_desktop(parent, ask->uri);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void ExternalLinks::ask_to_open(WebKitWebView* view, const std::string& uri) {
  if (question_) return;  // one question at a time
  const std::string scheme = desktop::link_scheme(uri);
  const std::string shown = desktop::shortened_address(uri);
  GtkWidget* dialog = gtk_message_dialog_new(window_of(view), kDialogFlags,
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                             _("Open this link with another application?"));
  gtk_window_set_title(GTK_WINDOW(dialog), _("Open Link"));
  // Plain text: nothing of the address is read as markup.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), _("The page links to a “%s” address:\n%s"),
                                           scheme.c_str(), shown.c_str());
  // Cancel in GTK's own words, as in every other GTK dialog.
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL, _("_Open Link"),
                         GTK_RESPONSE_ACCEPT, nullptr);
  // A key the user meant for the page must not open anything.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto* ask = new AskState{uri};
  question_.reset(dialog);  // until the dialog is destroyed
  // The question is freed with the dialog, also when its window closes first.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_dialog_response), ask, free_ask_state, GConnectFlags(0));
  gtk_widget_show(dialog);
}

bool ExternalLinks::decide(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return false;
  switch (desktop::decide_link(uri, webkit_navigation_action_is_user_gesture(action))) {
    case desktop::LinkAction::Proceed: return false;  // the engine's own handling
    case desktop::LinkAction::Ask:
      webkit_policy_decision_ignore(decision);
      ask_to_open(view, uri);
      return true;
    case desktop::LinkAction::Refuse: break;
  }
  webkit_policy_decision_ignore(decision);
  return true;
}

}  // namespace talvo::host
