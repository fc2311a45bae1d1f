/*
 * Builds a web view from a window record and connects it to the rest of the program.
 * create_web_view settles the data directory first, takes the context entry for it, then creates
 * the view, applies its settings, attaches its ViewOwner and packs it, and only then adds scripts
 * and schemes and asks for the first address. That order matters: the first page needs its
 * scripts, scheme handlers and message listener in place before it loads. Script messages reach
 * the program through the handlers held by the view's owner, while automation sessions get their
 * view through the shared context entry.
 */
#include "host/webview/web_view.hpp"

#include <variant>

#include "bridge/scripts/page_names.hpp"
#include "desktop/data_directory.hpp"
#include "desktop/directories.hpp"
#include "desktop/window_placement.hpp"
#include "host/gobject_ptr.hpp"
#include "host/webview/view_owner.hpp"
#include "host/webview/web_context.hpp"

namespace talvo::host {
namespace {

// Must match the detail after "::" in the signal name that create_web_view connects, which is
// written out there; if they differ, messages arrive with no listener.
constexpr const char* kIpcHandler = "ipc";
constexpr const char* kAppContentBase = "shell://localhost/";

// WebKit returns null while the view has no address, and a std::string must not be built from
// null.
std::string current_uri(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// The value handed on belongs to `result`, so a receiver that keeps it past the call must take its
// own reference. The checks cover a view without an owner and an empty handler, which would throw
// if called.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view_ptr) {
  auto* view = WEBKIT_WEB_VIEW(view_ptr);
  ViewOwner* owner = ViewOwner::of(view);
  if (!owner || !owner->handlers().on_script_message) return;
  owner->handlers().on_script_message(view, webkit_javascript_result_get_js_value(result), current_uri(view));
}

// WebKit expects a view created with is-controlled-by-automation set, which create_web_view does
// for views of an automation entry. The result is null once that view has gone.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer entry_ptr) {
  auto* entry = static_cast<WebContextEntry*>(entry_ptr);
  return entry->automation_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer entry_ptr) {
  auto* entry = static_cast<WebContextEntry*>(entry_ptr);
  webkit_automation_session_set_application_info(session, entry->application_info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), entry);
}

// The first view of the automation entry becomes the one sessions get. The connected flag keeps
// later views of the same context from adding a second handler, which would answer each session
// twice.
void connect_automation(WebContextEntry& entry, WebKitWebView* view) {
  if (!entry.automation || entry.automation_handler_connected) return;
  entry.automation_handler_connected = true;
  entry.automation_view = view;
  // Cleared when the view goes away, so a session never gets a dead view.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&entry.automation_view));
  g_signal_connect(entry.context, "automation-started", G_CALLBACK(on_automation_started), &entry);
}

// Runs before the first load, so the first page already sees these values. Without a user agent in
// the record the engine's own stays.
void apply_settings(WebKitWebView* view, const context::WindowRecord& record) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, TRUE);
  if (record.user_agent) webkit_settings_set_user_agent(settings, record.user_agent->c_str());
  // Developer tools stay off: enable-developer-extras is never turned on.
  if (record.scripts_disabled) webkit_settings_set_enable_javascript(settings, FALSE);
}

// Transparency wins over a colour when the record has both; with neither, the engine's background
// is left alone.
void apply_background(WebKitWebView* view, const context::WindowRecord& record) {
  if (record.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (record.background_colour) {
    const auto& c = *record.background_colour;
    // GdkRGBA wants channels from 0 to 1, so 51 becomes 0.2. The divisor is a double to avoid
    // integer division.
    GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  }
}

void pack(GtkWidget* container, GtkWidget* widget, const context::WindowRecord& record) {
  if (GTK_IS_BOX(container)) {
    gtk_box_pack_start(GTK_BOX(container), widget, TRUE, TRUE, 0);
  } else if (GTK_IS_FIXED(container)) {
    // A GtkFixed gives a child the size it asks for and does not stretch it, so the record's size
    // must be requested here. A missing coordinate counts as 0.
    gtk_widget_set_size_request(widget, desktop::to_int_clamped(record.width), desktop::to_int_clamped(record.height));
    gtk_fixed_put(GTK_FIXED(container), widget, desktop::to_int_clamped(record.x.value_or(0)),
                  desktop::to_int_clamped(record.y.value_or(0)));
  } else {
    gtk_container_add(GTK_CONTAINER(container), widget);
  }
}

void add_user_scripts(WebKitUserContentManager* ucm, const std::vector<bridge::UserScript>& scripts) {
  for (const auto& s : scripts) {
    const auto frames = s.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    // An empty world name puts the script in the page's own world, where it shares globals with
    // the page; a named world shares the document but not the script globals. The null lists mean
    // no address filter. Document start places the script ahead of the page's own, and the manager
    // keeps its own reference after this one is dropped.
    g_autoptr(WebKitUserScript) script =
        s.world.empty() ? webkit_user_script_new(s.source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 nullptr, nullptr)
                        : webkit_user_script_new_for_world(s.source.c_str(), frames,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                           s.world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
  }
}

// The context may be shared, so entry.schemes records what earlier views registered on it. It also
// catches a name that appears twice in one list.
void register_schemes(WebContextEntry& entry, const std::vector<SchemeHandler>& schemes) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(entry.context);
  for (const auto& scheme : schemes) {
    if (!scheme.handle || entry.schemes.count(scheme.name)) continue;  // first handler stays
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.name.c_str());
    // A heap copy, because the context goes on calling the handler after the caller's list is
    // gone; the destroy callback below frees it.
    auto* handler = new std::function<void(WebKitURISchemeRequest*)>(scheme.handle);
    webkit_web_context_register_uri_scheme(
        entry.context, scheme.name.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
          (*static_cast<std::function<void(WebKitURISchemeRequest*)>*>(data))(request);
        },
        handler, [](gpointer data) { delete static_cast<std::function<void(WebKitURISchemeRequest*)>*>(data); });
    entry.schemes.insert(scheme.name);
  }
}

// Leading slashes are dropped because the base already ends in one: "//app/index.html" gives the
// base followed by "app/index.html", and an empty path gives the base alone.
std::string initial_uri(const context::InitialAddress& address) {
  struct Visit {
    std::string operator()(const context::AppPath& p) const {
      std::string_view path = p.path;
      while (!path.empty() && path.front() == '/') path.remove_prefix(1);
      return kAppContentBase + std::string(path);
    }
    std::string operator()(const context::ExternalUrl& u) const { return u.url.href(); }
    std::string operator()(const context::CustomSchemeUrl& u) const { return u.url.href(); }
  };
  return std::visit(Visit{}, address);
}

// The engine's scrollbar appearance switch is deprecated in newer releases; it is still the
// way to get the page's own scrollbars on this API.
void use_page_scrollbars(WebKitWebContext* context) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_context_set_use_system_appearance_for_scrollbars(context, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

Result<WebKitWebView*> create_web_view(const WebViewParams& params) {
  // Checked before anything else because the record is dereferenced straight away.
  if (!params.record) return make_error("no window record for web view " + params.label);
  const context::WindowRecord& record = *params.record;

  // Data directory first: without it nothing is created.
  std::optional<std::string> data_dir;
  // A private view leaves `data_dir` empty, so no directory is made for it and its owner is given
  // none.
  if (!record.private_browsing) {
    data_dir = desktop::data_directory_for(record, params.identifier, desktop::system_directory_environment());
    if (data_dir) {
      if (auto made = desktop::create_directory_tree(*data_dir); !made) return make_error(made.error());
    }
  }
  WebContextEntry& entry = web_context_for(data_dir, params.label, record);

  // 1. The view and its properties.
  auto ucm = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  // These properties can only be given at construction, so the context entry, script manager and
  // policies must all exist by now.
  GtkWidget* widget = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm.get(), "is-controlled-by-automation",
      entry.automation ? TRUE : FALSE, "website-policies", policies.get(), "web-context", entry.context, nullptr));
  auto* view = WEBKIT_WEB_VIEW(widget);

  // 2-3. Background, input method, scrollbars.
  apply_background(view, record);
  webkit_input_method_context_set_enable_preedit(webkit_web_view_get_input_method_context(view), FALSE);
  use_page_scrollbars(entry.context);

  // 4. Settings.
  apply_settings(view, record);

  // 5. Signals: every one of the view's is the owner's, connected there once (the order
  // in which the features hear of each is in view_owner.hpp). No create or context-menu
  // handler: new-window requests are dropped, the engine's defaults rule the rest.
  ViewOwner& owner = ViewOwner::attach(view, {params.handlers, initial_uri(record.initial_address), record.drag_drop, data_dir});
  // Connected before the handler is registered, so no message can arrive unheard. Tying the
  // connection to the view ends it when the view is finalised, so the callback never gets a dead
  // pointer.
  g_signal_connect_object(ucm.get(), "script-message-received::ipc", G_CALLBACK(on_script_message), view,
                          GConnectFlags(0));
  // Only the program's own world has the handler: what a page posts reaches it as a text
  // or not at all (bridge/scripts/message_hop_page.js).
  webkit_user_content_manager_register_script_message_handler_in_world(ucm.get(), kIpcHandler,
                                                                       std::string(bridge::kMessageWorld).c_str());
  connect_automation(entry, view);

  // 6. Pack, labelled for scheme requests.
  pack(params.container, widget, record);
  // The view owns this copy of the label and frees it with g_free, so `params` need not outlive
  // the call.
  g_object_set_data_full(G_OBJECT(view), kWebViewIdKey, g_strdup(params.label.c_str()), g_free);
  // The window's own layer over the view, now that the view is in it.
  owner.placed_in_window();

  // 7-8. Scripts and schemes.
  add_user_scripts(ucm.get(), params.scripts);
  // Must come before the load below, since the first address may itself use one of these schemes,
  // as app paths do with "shell".
  register_schemes(entry, params.schemes);

  // 9-10. First address (once the cookies kept from before are in), then show.
  load_when_cookies_ready(entry, view, initial_uri(record.initial_address));
  if (record.visible) gtk_widget_show_all(widget);
  if (record.focused) gtk_widget_grab_focus(widget);
  return view;
}

// With an owner, the script may wait for the first commit; without one, it runs at once. The
// explicit length lets a script contain a NUL, and with no callback neither its result nor an
// error is reported.
void evaluate_script(WebKitWebView* view, std::string script) {
  if (ViewOwner* owner = ViewOwner::of(view)) {
    owner->evaluate(std::move(script));
    return;
  }
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Gives an empty label for a null view as well as for one that was never labelled.
std::string webview_label_of(WebKitWebView* view) {
  const char* label = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kWebViewIdKey)) : nullptr;
  return label ? label : "";
}

}  // namespace talvo::host
