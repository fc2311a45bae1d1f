#include "host/run.hpp"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.hpp"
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
  EnvironmentRecord environment;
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

void create_configured_window(Shell& shell, const context::WindowRecord& record) {
  WindowParts parts = create_window(shell.gtk_app, record, *shell.app.default_window_icon, nullptr);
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

  shell.environment = read_environment_record(args);

  g_signal_connect(shell.gtk_app, "activate", G_CALLBACK(on_ready), &shell);
  g_application_activate(G_APPLICATION(shell.gtk_app));
  while (!shell.exit_requested) gtk_main_iteration_do(TRUE);

  std::fflush(stdout);
  return shell.exit_code;
}

}  // namespace talvo::host
