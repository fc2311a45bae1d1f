#include "host/webview/external_links.hpp"

#include <glib/gi18n-lib.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/scripts/page_scripts.hpp"
#include "bridge/scripts/script_render.hpp"
#include "desktop/external_link.hpp"
#include "host/gobject_ptr.hpp"
#include "host/launch_context.hpp"
#include "host/webview/view_owner.hpp"

// Last: X11 defines names (Status) that the program's own headers use.
#include <gdk/gdkx.h>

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
  // GLib records the address of a GWeakRef, so this object has to stay where it was built.
  LinkToOpen(const LinkToOpen&) = delete;
  LinkToOpen& operator=(const LinkToOpen&) = delete;
  GWeakRef parent;
  std::string uri;
};

GtkWindow* window_of(WebKitWebView* view) {
  // For a view outside any window this is the topmost widget, possibly the view itself, hence the
  // type check.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Does not block: the dialog is shown and destroys itself on any response. A null parent gives a
// dialog without an owner window.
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
  // An absent portal shows up in several ways: nobody owns or can start the bus name, or the
  // service runs but lacks the object, interface or method. Other errors, a timeout for instance,
  // are shown to the user by on_open_uri_done.
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

void on_open_uri_done(GObject* source, GAsyncResult* res, gpointer data) {
  // Takes back what on_bus released, so the link is freed on every return below.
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

// Builds the window identifier the portal expects, with the X11 window id in hexadecimal: id
// 54525959 becomes "x11:3400007". The result is empty for a null window or one not yet realized,
// which has no GdkWindow.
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
  // Without a session bus no portal can be reached, so the toolkit gets its try and this error is
  // not shown.
  if (!bus) {
    open_with_toolkit(*link);
    return;
  }
  auto parent = GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(g_weak_ref_get(&link->parent)));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // The strings are copied into the variant, so the temporary from portal_parent need only last
  // for this statement. The a{sv} part consumes the builder, which then needs no clearing, and the
  // call below takes over the floating args.
  GVariant* args = g_variant_new("(ssa{sv})", portal_parent(parent.get()).c_str(), link->uri.c_str(), &options);
  g_dbus_connection_call(bus.get(), kPortalService, kPortalPath, kOpenUriInterface, "OpenURI", args,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_open_uri_done,
                         link.release());
}

// Returns at once; on_bus runs later from the main loop and owns the new LinkToOpen, also when
// getting the bus fails. The parent may be null.
void open_with_desktop(GtkWindow* parent, const std::string& uri) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new LinkToOpen(parent, uri));
}

// The question's buttons answer nothing until it has been on screen, with the focus, this
// long: no click or key that began before it (the second press of a double-click, a key
// held down) can answer it.
constexpr guint kArmMilliseconds = 1000;
// How old the latest report of the user's input may be when a navigation it started comes.
constexpr gint64 kReportMaxAge = 5 * G_USEC_PER_SEC;
// The world of the program's own script in every frame, apart from the page's.
constexpr const char* kWorld = "talvo-frame-links";
constexpr const char* kFocusPathFunction = "talvoFocusPath";

struct AskState {
  std::string uri;
  bool armed = false;
  guint arm_timer = 0;
  std::set<guint16> held;  // keys pressed before the buttons answered, not yet released
  std::vector<GtkWidget*> buttons;
};

void show_armed(AskState& ask) {
  for (GtkWidget* button : ask.buttons) gtk_widget_set_opacity(button, ask.armed ? 1.0 : 0.5);
}

void disarm(AskState& ask) {
  if (ask.arm_timer) g_source_remove(ask.arm_timer);
  ask.arm_timer = 0;
  ask.armed = false;
  show_armed(ask);
}

void free_ask_state(gpointer data, GClosure*) {
  auto* ask = static_cast<AskState*>(data);
  if (ask->arm_timer) g_source_remove(ask->arm_timer);
  delete ask;
}

gboolean on_armed(gpointer data) {
  auto* ask = static_cast<AskState*>(data);
  ask->arm_timer = 0;
  ask->armed = true;
  show_armed(*ask);
  return G_SOURCE_REMOVE;
}

// Every time the question gets the focus the wait starts again, so a question the user
// returns to cannot be answered by a press meant for another window.
void on_active_changed(GObject* dialog, GParamSpec*, gpointer data) {
  auto* ask = static_cast<AskState*>(data);
  disarm(*ask);
  if (gtk_window_is_active(GTK_WINDOW(dialog))) ask->arm_timer = g_timeout_add(kArmMilliseconds, on_armed, ask);
}

bool moves_focus(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_KP_Tab:
    case GDK_KEY_Left: case GDK_KEY_Right: case GDK_KEY_Up: case GDK_KEY_Down:
    case GDK_KEY_KP_Left: case GDK_KEY_KP_Right: case GDK_KEY_KP_Up: case GDK_KEY_KP_Down:
      return true;
    default:
      return false;
  }
}

// Runs before the dialog hands the key to its focused button or its mnemonics.
gboolean on_key_press(GtkWidget* dialog, GdkEventKey* event, gpointer data) {
  auto* ask = static_cast<AskState*>(data);
  if (!ask->armed) {
    ask->held.insert(event->hardware_keycode);
    switch (event->keyval) {
      case GDK_KEY_Escape: case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter:
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return TRUE;
      default:
        return moves_focus(event->keyval) ? FALSE : TRUE;  // space, mnemonics and the rest: nothing
    }
  }
  // A key held down since before answers nothing with its repeats either.
  return ask->held.count(event->hardware_keycode) ? TRUE : FALSE;
}

gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
  static_cast<AskState*>(data)->held.erase(event->hardware_keycode);
  return FALSE;
}

// Runs before the button's own handling: a press before the wait is over never starts a click.
gboolean on_button_event(GtkWidget*, GdkEvent* event, gpointer data) {
  if (static_cast<AskState*>(data)->armed) return FALSE;
  switch (event->type) {
    case GDK_BUTTON_PRESS: case GDK_2BUTTON_PRESS: case GDK_3BUTTON_PRESS: case GDK_BUTTON_RELEASE:
    case GDK_TOUCH_BEGIN: case GDK_TOUCH_UPDATE: case GDK_TOUCH_END:
      return TRUE;
    default:
      return FALSE;
  }
}

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* ask = static_cast<AskState*>(data);
  // Only a deliberate "Open", after the wait, opens; whatever else answers it early (an
  // accessibility action) is not taken.
  if (response == GTK_RESPONSE_ACCEPT && !ask->armed) return;
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  if (response == GTK_RESPONSE_ACCEPT) open_with_desktop(parent, ask->uri);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Who asks, in the words of the dialog; `scheme` and `shown` already shortened.
std::string asked_by(const desktop::LinkAsker& asker, const std::string& scheme, const std::string& shown) {
  g_autofree gchar* text = nullptr;
  if (asker.frame) {
    const std::string origin = desktop::shortened_address(asker.origin, desktop::kShownOriginChars);
    // TRANSLATORS: the question before a link opens; the first %s is where the frame comes
    // from ("https://ads.example"), the second the kind of address ("mailto", "https"), the
    // third the address. The frame is a part of the page that another site may supply.
    text = g_strdup_printf(_("An embedded frame (%s) links to a “%s” address:\n%s"), origin.c_str(), scheme.c_str(),
                           shown.c_str());
  } else {
    text = g_strdup_printf(_("The page links to a “%s” address:\n%s"), scheme.c_str(), shown.c_str());
  }
  return text;
}

void refuse_quietly() {
  std::fprintf(stderr, "TALVO Wallet: a link was not offered: the frame it came from may not open it, or it "
                       "could not be told which frame that was\n");
}

// A navigation waits for the top document's view along the focus before anyone asks.
struct PendingNavigation {
  std::string uri;
  std::optional<desktop::FrameReport> report;
};

void on_focus_path(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNavigation> pending(static_cast<PendingNavigation*>(data));
  auto* view = WEBKIT_WEB_VIEW(source);
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
  std::optional<desktop::FocusPath> focus;
  if (value && jsc_value_is_string(value)) {
    g_autofree gchar* text = jsc_value_to_string(value);
    focus = desktop::parse_focus_path(text);
  }
  const desktop::LinkAsker asker = desktop::asker_for_navigation(pending->report, focus);
  if (asker.refused) return refuse_quietly();
  if (ViewOwner* owner = ViewOwner::of(view)) owner->links().ask_for_navigation(view, pending->uri, asker);
}

// The engine's "Open Link in New Window" would ask it for a window, and the engine does not
// count the menu as the user's input; in its place an item of the same words asks as a link
// the user clicked does.
struct MenuLink {
  GWeakRef view;
  std::string uri;
};

void on_menu_open_link(GSimpleAction*, GVariant*, gpointer data) {
  auto* link = static_cast<MenuLink*>(data);
  auto view = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&link->view)));
  ViewOwner* owner = ViewOwner::of(view.get());
  if (owner && desktop::decide_new_window(link->uri, true) == desktop::LinkAction::Ask)
    owner->links().ask_for_new_window(view.get(), link->uri);
}

}  // namespace

ExternalLinks::ExternalLinks(WebKitWebView* view) {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  const std::string source = bridge::render_script(
      bridge::scripts::frame_activation,
      {{"handler", support::json::Value(kFrameReportHandler)}, {"focus_path", support::json::Value(kFocusPathFunction)}});
  g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, kFrameReportHandler, kWorld);
}

void ExternalLinks::ask_to_open(WebKitWebView* view, const std::string& uri, Target target,
                                const desktop::LinkAsker& asker) {
  // One question at a time, and none for a view no longer in its window.
  if (question_ || !window_of(view)) return;
  const std::string scheme = desktop::shortened_address(desktop::link_scheme(uri), desktop::kShownSchemeChars);
  const std::string shown = desktop::shortened_address(uri);
  GtkWidget* dialog = gtk_message_dialog_new(
      window_of(view), kDialogFlags, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      target == Target::Browser ? _("Open this link in your web browser?") : _("Open this link with another application?"));
  gtk_window_set_title(GTK_WINDOW(dialog), _("Open Link"));
  // Plain text: nothing of the address is read as markup.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", asked_by(asker, scheme, shown).c_str());
  // A long word breaks rather than widening the dialog.
  GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* l = labels; l; l = l->next)
    if (GTK_IS_LABEL(l->data)) gtk_label_set_line_wrap_mode(GTK_LABEL(l->data), PANGO_WRAP_WORD_CHAR);
  g_list_free(labels);
  // Cancel in GTK's own words, as in every other GTK dialog.
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL, _("_Open Link"),
                         GTK_RESPONSE_ACCEPT, nullptr);
  // A key the user meant for the page must not open anything.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto* ask = new AskState{};
  ask->uri = uri;
  for (gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    ask->buttons.push_back(button);
    g_signal_connect(button, "event", G_CALLBACK(on_button_event), ask);
  }
  show_armed(*ask);
  question_.reset(dialog);  // until the dialog is destroyed
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(on_key_press), ask);
  g_signal_connect(dialog, "key-release-event", G_CALLBACK(on_key_release), ask);
  g_signal_connect(dialog, "notify::is-active", G_CALLBACK(on_active_changed), ask);
  // The question is freed with the dialog, also when its window closes first.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_dialog_response), ask, free_ask_state, GConnectFlags(0));
  gtk_widget_show(dialog);
}

std::optional<desktop::FrameReport> ExternalLinks::latest_report(std::int64_t max_age) const {
  if (!report_) return std::nullopt;
  if (max_age && g_get_monotonic_time() - reported_at_ > max_age) return std::nullopt;
  return report_;
}

void ExternalLinks::ask_for_navigation(WebKitWebView* view, const std::string& uri, const desktop::LinkAsker& asker) {
  ask_to_open(view, uri, Target::OtherApplication, asker);
}

// A new window the engine let through: its sandbox rules have been applied already.
void ExternalLinks::ask_for_new_window(WebKitWebView* view, const std::string& uri) {
  const desktop::LinkAsker asker = desktop::asker_for_new_window(latest_report(0));
  if (asker.refused) return refuse_quietly();
  ask_to_open(view, uri, desktop::is_web_address(uri) ? Target::Browser : Target::OtherApplication, asker);
}

bool ExternalLinks::decide(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return false;
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // A web address in a new window: the engine asks for the window next ("create").
  if (new_window && desktop::is_web_address(uri)) return false;
  switch (desktop::decide_link(uri, webkit_navigation_action_is_user_gesture(action))) {
    case desktop::LinkAction::Proceed: return false;  // the engine's own handling
    case desktop::LinkAction::Ask:
      webkit_policy_decision_ignore(decision);
      if (new_window) {
        ask_for_new_window(view, uri);
      } else if (!question_) {
        const std::string call = std::string(kFocusPathFunction) + "()";
        webkit_web_view_evaluate_javascript(view, call.c_str(), -1, kWorld, nullptr, nullptr, on_focus_path,
                                            new PendingNavigation{uri, latest_report(kReportMaxAge)});
      }
      return true;
    case desktop::LinkAction::Refuse: break;
  }
  webkit_policy_decision_ignore(decision);
  return true;
}

void ExternalLinks::new_window_requested(WebKitWebView* view, WebKitNavigationAction* action) {
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && desktop::decide_new_window(uri, webkit_navigation_action_is_user_gesture(action)) == desktop::LinkAction::Ask)
    ask_for_new_window(view, uri);
}

void ExternalLinks::context_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  const gchar* uri = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  if (!uri) return;
  GList* items = webkit_context_menu_get_items(menu);
  for (gint position = 0; items; items = items->next, ++position) {
    auto* item = static_cast<WebKitContextMenuItem*>(items->data);
    if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW) continue;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the engine's own (translated) words are only on its GtkAction
    GtkAction* engine_action = webkit_context_menu_item_get_action(item);
    const std::string label = engine_action && gtk_action_get_label(engine_action) ? gtk_action_get_label(engine_action)
                                                                                     : "Open Link in New _Window";
    G_GNUC_END_IGNORE_DEPRECATIONS
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("talvo-open-link-in-new-window", nullptr));
    auto* link = new MenuLink{{}, uri};
    g_weak_ref_init(&link->view, view);
    g_signal_connect_data(action.get(), "activate", G_CALLBACK(on_menu_open_link), link,
                          [](gpointer data, GClosure*) {
                            auto* l = static_cast<MenuLink*>(data);
                            g_weak_ref_clear(&l->view);
                            delete l;
                          }, GConnectFlags(0));
    webkit_context_menu_remove(menu, item);
    webkit_context_menu_insert(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label.c_str(),
                                                                               nullptr), position);
    break;
  }
  // The engine's menu, with that one item changed.
}

void ExternalLinks::frame_reported(JSCValue* value) {
  if (!jsc_value_is_string(value)) return;
  g_autofree gchar* text = jsc_value_to_string(value);
  report_ = desktop::parse_frame_report(text);
  reported_at_ = g_get_monotonic_time();
}

}  // namespace talvo::host
