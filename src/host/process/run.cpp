#include "host/process/run.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/capability_table.hpp"
#include "access/command.hpp"
#include "access/command_decision.hpp"
#include "access/core_groups.hpp"
#include "access/page_origin.hpp"
#include "bridge/channels/channel.hpp"
#include "bridge/channels/channel_group.hpp"
#include "bridge/command/command_path.hpp"
#include "bridge/command/webview_origin.hpp"
#include "bridge/events/event_hub.hpp"
#include "bridge/events/events_drag.hpp"
#include "bridge/events/events_group.hpp"
#include "bridge/groups/window_group.hpp"
#include "bridge/groups/zoom_hotkeys.hpp"
#include "bridge/scripts/bridge_scripts.hpp"
#include "context/app_context.hpp"
#include "host/adapters/bridge_adapter.hpp"
#include "host/adapters/shell_scheme_adapter.hpp"
#include "host/launch_context.hpp"
#include "host/process/context_thread.hpp"
#include "host/process/engine_cache.hpp"
#include "host/process/engine_location.hpp"
#include "host/process/environment_record.hpp"
#include "host/process/image_guard.hpp"
#include "host/process/process_prep.hpp"
#include "host/process/single_instance.hpp"
#include "host/process/test_build.hpp"
#include "host/process/text_domain.hpp"
#include "host/webview/page_process.hpp"
#include "host/webview/web_context.hpp"
#include "host/webview/web_view.hpp"
#include "host/window/main_window.hpp"
#include "support/fatal.hpp"
#include "support/invoke_key.hpp"
#include "support/main_thread.hpp"

namespace talvo::host {

namespace {

constexpr std::string_view kGtkInitFailed = "Failed to initialize gtk backend!";
constexpr std::string_view kSetupFailed = "Failed to setup app: ";
constexpr std::string_view kFreezePrototype = "Object.freeze(Object.prototype);";

// What the context-creation thread hands back.
struct GeneratedContext {
  context::AppContext app;
  std::unique_ptr<access::CapabilityTable> capabilities;
};

// Everything the running shell holds; it lives until the process exits.
struct Shell {
  std::string invoke_key;
  std::string invoke_script;
  std::string message_hop_event;  // the name the two ends of a page's script messages share
  context::AppContext app;
  std::unique_ptr<access::CapabilityTable> capabilities;
  access::CustomSchemeRegistry extra_schemes;  // schemes the application adds: none
  std::optional<access::OriginRules> origin_rules;
  access::CommandRegistry registry;
  access::AppCommandHandler app_commands = access::no_app_commands;
  std::optional<access::CommandEnvironment> command_env;
  Bridge bridge;

  // Shared state, in registration order.
  EnvironmentRecord environment;
  std::vector<std::string> asset_scope;  // paths pages may read as files: none
  bridge::ChannelQueue channels;

  std::unique_ptr<bridge::EventHub> events;
  std::map<std::string, WebKitWebView*, std::less<>> web_views;  // by label
  GtkApplication* gtk_app = nullptr;
  std::vector<desktop::DataDirectoryLock> data_locks;  // held until the process ends
  bool windows_created = false;
  int open_windows = 0;
  bool exit_requested = false;
  int exit_code = 0;
};

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // The last window gone is an exit request without a code; nothing prevents it.
  if (--shell->open_windows == 0) {
    release_instance_name(G_APPLICATION(shell->gtk_app));
    shell->exit_requested = true;
    shell->exit_code = 0;
  }
}

void forget_web_view(Shell& shell, WebKitWebView* view) {
  // A page may close its own web view; forget it then, so nothing evaluates into it.
  auto& views = shell.web_views;
  for (auto it = views.begin(); it != views.end(); ++it)
    if (it->second == view) {
      views.erase(it);
      break;
    }
}

// The core command groups, in the order the decision looks them up. Groups whose commands
// this program does not implement are registered by name only, so their commands are
// answered as not found once access is granted (it never is with the shipped table).
void register_core_groups(Shell& shell) {
  for (std::string_view name : access::kCoreGroupNames) {
    if (name == "path")
      shell.registry.register_group(bridge::make_path_group());
    else if (name == "event")
      shell.registry.register_group(bridge::make_event_group(*shell.events));
    else if (name == "window")
      shell.registry.register_group(bridge::make_window_group());
    else
      shell.registry.register_group(access::CommandGroup{std::string(name), {}, {}});
  }
}

std::vector<bridge::UserScript> page_scripts(const Shell& shell, const context::WindowRecord& record) {
  bridge::BridgeScriptParams params;
  params.invoke_script = shell.invoke_script;
  params.window_label = record.label;
  params.webview_label = record.label;
  if (shell.app.config.app.security.freeze_prototype) params.prototype_freeze = kFreezePrototype;
  const std::string zoom_hotkeys = record.zoom_hotkeys ? bridge::render_zoom_hotkeys_script() : std::string();
  params.extra_script = zoom_hotkeys;
  std::vector<bridge::UserScript> scripts = bridge::message_hop_scripts(shell.message_hop_event);
  scripts.push_back(bridge::bridge_user_script(params, shell.registry));
  return scripts;
}

// The origin that local content answers to: that of the window's first address.
std::string origin_for(const context::ConfigRecord& config, const context::WindowRecord& record) {
  if (auto* ext = std::get_if<context::ExternalUrl>(&record.initial_address)) return bridge::webview_origin(ext->url);
  if (auto* custom = std::get_if<context::CustomSchemeUrl>(&record.initial_address)) return bridge::webview_origin(custom->url);
  return bridge::webview_origin(context::content_base(config));
}

void create_configured_window(Shell& shell, const context::WindowRecord& record) {
  std::string label = record.label;
  WindowEventSink sink = [&shell, label](std::string_view event, const support::json::Value& payload) {
    bridge::emit_shell_event(*shell.events, event, payload, bridge::EventTarget::window(label));
  };
  WindowParts parts = create_window(shell.gtk_app, record, *shell.app.default_window_icon, std::move(sink));
  ++shell.open_windows;
  g_signal_connect(parts.window, "destroy", G_CALLBACK(on_window_destroyed), &shell);

  WebViewParams params;
  params.window = parts.window;
  params.container = parts.content;
  params.label = label;
  params.record = &record;
  params.identifier = shell.app.config.identity.identifier;
  params.schemes = {
      {"shell", make_shell_scheme_handler(origin_for(shell.app.config, record), shell.app.config.app.security, *shell.app.assets)},
      {"ipc", make_ipc_scheme_handler(shell.bridge)},
  };
  params.scripts = page_scripts(shell, record);
  params.handlers.on_script_message = [&shell](WebKitWebView* view, JSCValue* message, std::string uri) {
    handle_script_message(shell.bridge, view, message, std::move(uri));
  };
  params.handlers.on_drag = [&shell, label](const bridge::DragEvent& event) { emit_drag_event(*shell.events, label, event); };
  params.handlers.on_destroyed = [&shell](WebKitWebView* view) { forget_web_view(shell, view); };

  // The view first, its first load already asked for, and only then the window on screen.
  auto view = create_web_view(params);
  if (!view) support::fatal(std::string(kSetupFailed) + view.error());
  shell.web_views[label] = *view;
  show_window(parts.window, record);
  bridge::emit_shell_event(*shell.events, bridge::shell_events::kWindowCreated, support::json::Object{{"label", label}});
  bridge::emit_shell_event(*shell.events, bridge::shell_events::kWebviewCreated, support::json::Object{{"label", label}});
}

// The desktop's light or dark preference changed: every window's theme changed with it.
void on_theme_changed(GObject* settings, GParamSpec*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  for (const auto& [label, view] : shell->web_views)
    bridge::emit_shell_event(*shell->events, bridge::shell_events::kThemeChanged, dark ? "dark" : "light", bridge::EventTarget::window(label));
}

// A later start hands over through claim_instance_name: the windows are brought forward,
// and the start learns whether there was one.
bool present_windows(Shell& shell) {
  if (!shell.windows_created || shell.exit_requested) return false;
  GList* windows = gtk_application_get_windows(shell.gtk_app);
  for (GList* w = windows; w; w = w->next) gtk_window_present(GTK_WINDOW(w->data));
  return windows != nullptr;
}

// The loop's ready event: open every window the configuration asks for, in order. A later
// activation can only come over the bus, where any local process may send it: it does
// nothing (a later start of this program hands over through its own method).
void on_ready(GApplication*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->windows_created) return;
  shell->windows_created = true;
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(on_theme_changed), shell);
  for (const auto& record : shell->app.config.app.windows)
    if (record.create_at_start) create_configured_window(*shell, record);
  shell->app.assets->setup();
}

}  // namespace

int run(int argc, char** argv, std::string_view wallet_address, const context::AssetTable& assets,
        const ShellAdditions* additions) {
  repair_standard_descriptors();
  ignore_sigpipe();
  if (!working_directory_fits_engine()) return 1;
  std::vector<std::string> args(argv, argv + argc);

  static Shell shell;  // owned for the life of the process

  auto key = support::generate_invoke_key();
  if (!key) support::fatal("failed to get random bytes for the invoke key: " + key.error());
  shell.invoke_key = std::move(key.value());
  shell.invoke_script = bridge::render_invoke_script(shell.invoke_key);
  // As secret as the key: a page that could listen under this name would read the bridge's
  // messages, key and all.
  auto hop = support::generate_invoke_key();
  if (!hop) support::fatal("failed to get random bytes for the invoke key: " + hop.error());
  shell.message_hop_event = "talvo-message-" + std::move(hop.value());

  std::optional<Result<GeneratedContext>> built;
  run_on_context_thread([&] {
    auto app = context::build_app_context(wallet_address, assets);
    if (!app) {
      built.emplace(make_error(app.error()));
      return;
    }
    access::CapabilityTableData table = access::shipped_capability_data();
    if (additions && additions->grant) additions->grant(table);
    built.emplace(GeneratedContext{std::move(app.value()), std::make_unique<access::CapabilityTable>(std::move(table))});
  });
  if (!*built) support::fatal("building the application context failed: " + built->error());
  shell.app = std::move(built->value().app);
  shell.capabilities = std::move(built->value().capabilities);

  if (!support::on_main_thread()) support::fatal("the event loop must be created on the main thread");
  give_engine_a_cache_folder_of_its_own(shell.app.config.identity.identifier);
  set_page_process_setup(PageProcessSetup{engine_location(), test_build()});
  keep_launch_environment(engine_location().origin == desktop::EngineOrigin::Image);
  // The program is named by its identifier, not by argv[0]: GTK makes that name the Wayland
  // application id and the X11 class of the window, which desktops match to the desktop
  // entry of the same name (its icon and name in docks and task switchers).
  g_set_prgname(shell.app.config.identity.identifier.c_str());
  bind_text_domain();
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = gdk_get_display_arg_name();
    support::fatal(std::string(kGtkInitFailed) + ": cannot open display: " + (display ? display : ""));
  }
  export_display_to_children();
  // Named by its identifier, but not unique through the toolkit: the toolkit would hand a
  // second start over to whatever process holds the name. claim_instance_name owns the name
  // and hands over only to this program.
  shell.gtk_app = gtk_application_new(shell.app.config.identity.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(G_APPLICATION(shell.gtk_app), nullptr, &error))
    support::fatal(std::string(kGtkInitFailed) + ": " + (error ? error->message : "cannot register the application"));
  const auto data_directories = start_data_directories(shell.app.config);
  const auto claim = claim_instance_name(shell.app.config.identity.identifier, data_directories,
                                         [] { return present_windows(shell); });
  if (claim.outcome == InstanceClaim::Outcome::HandedOver) return 0;
  if (claim.outcome == InstanceClaim::Outcome::Refused) {
    std::fprintf(stderr, "%s\n", claim.line.c_str());
    return 1;
  }
  if (auto refused = lock_data_directories(data_directories, shell.data_locks)) {
    std::fprintf(stderr, "%s\n", refused->c_str());
    return 1;
  }

  // Scripts that native events send to pages go to the web view of that label.
  shell.events = std::make_unique<bridge::EventHub>([](std::string_view label, std::string script) {
    auto it = shell.web_views.find(label);
    if (it != shell.web_views.end()) evaluate_script(it->second, std::move(script));
  });
  register_core_groups(shell);
  shell.environment = read_environment_record(args);
  shell.registry.register_group(bridge::make_channel_group(shell.channels));
  if (additions && additions->group) {
    shell.registry.register_group(additions->group(shell.channels, [](std::string_view label, std::string script) {
      auto it = shell.web_views.find(label);
      if (it != shell.web_views.end()) evaluate_script(it->second, std::move(script));
    }));
  }
  // No group has configuration of its own to initialise.

  shell.origin_rules = access::origin_rules_for(shell.app.config, &shell.extra_schemes);
  shell.command_env.emplace(access::CommandEnvironment{*shell.capabilities, *shell.origin_rules, shell.registry});
  shell.bridge.invoke_key = shell.invoke_key;
  shell.bridge.env = &*shell.command_env;
  shell.bridge.app_handler = shell.app_commands;
  shell.bridge.channels = &shell.channels;

  g_signal_connect(shell.gtk_app, "activate", G_CALLBACK(on_ready), &shell);
  g_application_activate(G_APPLICATION(shell.gtk_app));
  while (!shell.exit_requested) gtk_main_iteration_do(TRUE);

  // The program's end: what the web contexts leave behind (downloads' staging folders) goes.
  end_web_contexts();
  std::fflush(stdout);
  return shell.exit_code;
}

}  // namespace talvo::host
