#include "host/run.hpp"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/command.hpp"
#include "context/app_context.hpp"
#include "host/channel.hpp"
#include "host/channel_group.hpp"
#include "host/event_hub.hpp"
#include "host/events_group.hpp"
#include "host/window_group.hpp"
#include "host/context_thread.hpp"
#include "host/environment_record.hpp"
#include "host/fatal.hpp"
#include "host/main_window.hpp"
#include "host/process_prep.hpp"
#include "host/web_view.hpp"
#include "support/invoke_key.hpp"

namespace talvo::host {

namespace {

constexpr std::string_view kGtkInitFailed = "Failed to initialize gtk backend!";
constexpr std::string_view kSetupFailed = "Failed to setup app: ";

// Everything the running shell holds; it lives until the process exits.
struct Shell {
  std::string invoke_key;
  context::AppContext app;
  access::CommandRegistry registry;
  // Shared state, in registration order.
  EnvironmentRecord environment;
  std::vector<std::string> asset_scope;  // paths pages may read as files: none
  ChannelQueue channels;
  std::unique_ptr<EventHub> events;
  std::map<std::string, WebKitWebView*, std::less<>> web_views;  // by label
  GtkApplication* gtk_app = nullptr;
  int open_windows = 0;
  bool exit_requested = false;
  int exit_code = 0;
};

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // The last window gone is an exit request without a code; nothing prevents it.
  if (--shell->open_windows == 0) {
    shell->exit_requested = true;
    shell->exit_code = 0;
  }
}

// The core command groups, in the order the decision looks them up. Groups whose commands
// this program does not implement are registered by name only, so their commands are
// answered as not found once access is granted (it never is with the shipped table).
void register_core_groups(Shell& shell) {
  shell.registry.register_group(access::CommandGroup{"path", {}, {}});
  shell.registry.register_group(make_event_group(*shell.events));
  shell.registry.register_group(make_window_group());
  for (const char* name : {"webview", "app", "resources", "image", "menu"})
    shell.registry.register_group(access::CommandGroup{name, {}, {}});
}

void create_configured_window(Shell& shell, const context::WindowRecord& record) {
  std::string label = record.label;
  WindowEventSink sink = [&shell, label](std::string_view event, const support::json::Value& payload) {
    emit_shell_event(*shell.events, event, payload, EventTarget::window(label));
  };
  WindowParts parts = create_window(shell.gtk_app, record, *shell.app.default_window_icon, std::move(sink));
  ++shell.open_windows;
  g_signal_connect(parts.window, "destroy", G_CALLBACK(on_window_destroyed), &shell);

  WebViewParams params;
  params.window = parts.window;
  params.container = parts.content;
  params.label = record.label;
  params.record = &record;
  params.identifier = shell.app.config.identity.identifier;
  auto view = create_web_view(params);
  if (!view) fatal(std::string(kSetupFailed) + view.error());
  shell.web_views[record.label] = *view;
  // A page may close its own web view; forget it then, so nothing evaluates into it.
  g_signal_connect(*view, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                     auto& views = static_cast<Shell*>(data)->web_views;
                     for (auto it = views.begin(); it != views.end(); ++it)
                       if (GTK_WIDGET(it->second) == w) {
                         views.erase(it);
                         break;
                       }
                   }), &shell);
  emit_shell_event(*shell.events, "shell://window-created", support::json::Object{{"label", record.label}});
  emit_shell_event(*shell.events, "shell://webview-created", support::json::Object{{"label", record.label}});
}

// The loop's ready event: open every window the configuration asks for, in order.
void on_ready(GApplication*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  for (const auto& record : shell->app.config.app.windows)
    if (record.create_at_start) create_configured_window(*shell, record);
  shell->app.assets->setup();
}

bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

}  // namespace

int run(int argc, char** argv, std::string_view wallet_address, const context::AssetTable& assets) {
  repair_standard_descriptors();
  ignore_sigpipe();
  std::vector<std::string> args(argv, argv + argc);

  static Shell shell;  // owned for the life of the process

  auto key = support::generate_invoke_key();
  if (!key) fatal("failed to get random bytes for the invoke key: " + key.error());
  shell.invoke_key = std::move(key.value());

  std::optional<Result<context::AppContext>> built;
  run_on_context_thread([&] { built.emplace(context::build_app_context(wallet_address, assets)); });
  if (!*built) fatal("building the application context failed: " + built->error());
  shell.app = std::move(built->value());

  if (!on_main_thread()) fatal("the event loop must be created on the main thread");
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = gdk_get_display_arg_name();
    fatal(std::string(kGtkInitFailed) + ": cannot open display: " + (display ? display : ""));
  }
  shell.gtk_app = gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(shell.gtk_app), nullptr, &error))
    fatal(std::string(kGtkInitFailed) + ": " + (error ? error->message : "cannot register the application"));

  // Scripts that native events send to pages go to the web view of that label.
  shell.events = std::make_unique<EventHub>([](std::string_view label, std::string script) {
    auto it = shell.web_views.find(label);
    if (it != shell.web_views.end()) evaluate_script(it->second, std::move(script));
  });
  register_core_groups(shell);
  shell.environment = read_environment_record(args);
  shell.registry.register_group(make_channel_group(shell.channels));

  g_signal_connect(shell.gtk_app, "activate", G_CALLBACK(on_ready), &shell);
  g_application_activate(G_APPLICATION(shell.gtk_app));
  while (!shell.exit_requested) gtk_main_iteration_do(TRUE);

  std::fflush(stdout);
  return shell.exit_code;
}

}  // namespace talvo::host
