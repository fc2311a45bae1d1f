#include "host/webview/page_process.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/page_memory_limit.hpp"

namespace talvo::host {
namespace {

// The test build's lower limit (test_build.hpp); the shipped executables never read it.
constexpr const char* kTestMemoryLimitVariable = "TALVO_E2E_PAGE_MEMORY_LIMIT_MIB";
// How often the engine looks at a page process's memory; its own default, 30 s, lets a
// runaway page take gigabytes before the first look, and at 2 s a page filling an 8 MiB
// buffer every 20 ms was seen at over twice its limit. Every tenth of a second the same page
// is ended within about 1.2 times; each look costs the page process about half a
// millisecond, half a per cent of a core.
constexpr gdouble kMemoryPollSeconds = 0.1;

// The engine's sandbox runs these two from fixed places, and ends this whole program when
// either fails to start a page process; so they are tried once before it is asked to.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";
// The engine's own switch: set, it starts page processes without the sandbox whatever it is
// asked, so the user hears of it as of any other reason.
constexpr const char* kEngineSandboxOff = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

PageProcessSetup& setup() {
  static PageProcessSetup value;
  return value;
}

}  // namespace

std::uint32_t memory_limit_mib(const char* test_variable) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  const std::uint64_t physical =
      pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) : 0;
  std::uint32_t limit = desktop::page_memory_limit_mib(physical);
  if (setup().test_build) {
    if (const char* lowered = std::getenv(test_variable)) limit = desktop::lowered_page_memory_limit_mib(lowered, limit);
  }
  return limit;
}

namespace {

WebKitMemoryPressureSettings* memory_pressure_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, memory_limit_mib(kTestMemoryLimitVariable));
  // Ended at the limit itself; the engine's thresholds for releasing caches stay below it.
  webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
  webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollSeconds);
  return settings;
}

// Why `argv` fails to run to a good end (the first line it printed, or what failed), or empty.
std::string run_fault(const char* const* argv) {
  g_autofree gchar* err = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                    GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_CLOEXEC_PIPES), nullptr, nullptr, nullptr,
                    &err, &status, &error))
    return std::string(argv[0]) + ": " + error->message;
  if (g_spawn_check_wait_status(status, nullptr)) return {};
  std::string_view why = err ? std::string_view(err) : std::string_view();
  why = why.substr(0, why.find('\n'));
  return why.empty() ? std::string(argv[0]) + " failed" : std::string(why.substr(0, 200));
}

// Why the sandbox cannot start here, or empty when it can: both helpers are there and run,
// and bubblewrap makes the namespaces a page process gets (it cannot without user
// namespaces, unless it is installed setuid).
std::string sandbox_fault() {
  // The sandbox holds the system's folders, and an image's usr/ folder when the engine is
  // carried there; an engine anywhere else could not start its page process in it.
  if (setup().engine.origin == desktop::EngineOrigin::Other)
    return "the web engine is neither the system's nor carried by the application image";
  for (const char* helper : {kBubblewrap, kDbusProxy})
    if (access(helper, X_OK) != 0) return std::string(helper) + ": " + g_strerror(errno);
  // A sandboxed page process has no network: it reaches an X server only through the
  // server's socket file, which the engine binds in (and ends this program when it cannot).
  if (GdkDisplay* display = gdk_display_get_default()) {
    const std::string_view name = gdk_display_get_name(display);
    if (const auto colon = name.find(':'); colon != std::string_view::npos) {
      const auto number = name.substr(colon + 1, name.find('.', colon) - colon - 1);
      const std::string socket = "/tmp/.X11-unix/X" + std::string(number);
      if (colon != 0 || access(socket.c_str(), F_OK) != 0)
        return "the X display " + std::string(name) + " has no local socket";
    }
  }
  // From an image both run with the image's library path (the engine binds its folders into
  // the proxy's sandbox too): a host's proxy that cannot load there would end this program at
  // the first page process.
  if (setup().engine.origin == desktop::EngineOrigin::Image) {
    const char* proxy[] = {kDbusProxy, "--version", nullptr};
    if (auto fault = run_fault(proxy); !fault.empty()) return fault;
  }
  const char* bubblewrap[] = {kBubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true", nullptr};
  return run_fault(bubblewrap);
}

// Tried once per process; the user hears of a missing sandbox once.
bool sandbox_can_start() {
  static const bool can = [] {
    if (const char* off = std::getenv(kEngineSandboxOff); off && *off) {
      std::fprintf(stderr, "TALVO Wallet: pages run without a sandbox, as %s is set\n", kEngineSandboxOff);
      return false;
    }
    const std::string fault = sandbox_fault();
    if (fault.empty()) return true;
    std::fprintf(stderr, "TALVO Wallet: pages run without a sandbox, as it cannot start here (%s)\n", fault.c_str());
    return false;
  }();
  return can;
}

}  // namespace

void set_page_process_setup(PageProcessSetup value) { setup() = std::move(value); }

WebKitWebContext* new_page_context(WebKitWebsiteDataManager* manager) {
  g_autoptr(WebKitMemoryPressureSettings) memory = memory_pressure_settings();
  auto* context = WEBKIT_WEB_CONTEXT(manager ? g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                            "memory-pressure-settings", memory, nullptr)
                                             : g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  // The engine itself lets a sandboxed page process reach what it needs of the data
  // directory (its media keys); the cookie file and the site data stay with the network
  // process, out of a page process's reach.
  if (sandbox_can_start()) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    // An image's engine, its helpers and everything they load (the carried libraries, GIO,
    // GTK and GStreamer modules, fonts and their configuration, the MIME data) lie in the
    // image's usr/ folder, which the image mounts read-only; the page process sees it
    // read-only too, and nothing else of the image's tree.
    if (setup().engine.origin == desktop::EngineOrigin::Image)
      webkit_web_context_add_path_to_sandbox(context, setup().engine.usr.c_str(), TRUE);
  }
  return context;
}

}  // namespace talvo::host
