#include "host/webview/page_process.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/page_memory_limit.hpp"
#include "host/process/test_build.hpp"

namespace talvo::host {
namespace {

// The test build's lower limit (test_build.hpp); the shipped executables never read it.
constexpr const char* kTestMemoryLimitVariable = "TALVO_E2E_PAGE_MEMORY_LIMIT_MIB";
// How often the engine looks at a page process's memory; its own default, 30 s, lets a
// runaway page take gigabytes before the first look.
constexpr gdouble kMemoryPollSeconds = 2.0;

// The engine's sandbox runs these two from fixed places, and ends this whole program when
// either fails to start a page process; so they are tried once before it is asked to.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

std::uint32_t page_memory_limit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  const std::uint64_t physical =
      pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) : 0;
  std::uint32_t limit = desktop::page_memory_limit_mib(physical);
  if (test_build()) {
    if (const char* lowered = std::getenv(kTestMemoryLimitVariable))
      limit = desktop::lowered_page_memory_limit_mib(lowered, limit);
  }
  return limit;
}

WebKitMemoryPressureSettings* memory_pressure_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, page_memory_limit());
  // Ended at the limit itself; the engine's thresholds for releasing caches stay below it.
  webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
  webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollSeconds);
  return settings;
}

// Why the sandbox cannot start here, or empty when it can: both helpers are there, and
// bubblewrap makes the namespaces a page process gets (it cannot without user namespaces,
// unless it is installed setuid).
std::string sandbox_fault() {
  // The sandbox holds the system's folders only: an engine carried elsewhere (an application
  // image's) could not start its page process in it.
  Dl_info engine{};
  if (dladdr(reinterpret_cast<void*>(&webkit_web_context_new), &engine) && engine.dli_fname) {
    g_autofree gchar* path = realpath(engine.dli_fname, nullptr);
    const std::string_view where = path ? path : engine.dli_fname;
    if (!where.starts_with("/usr/") && !where.starts_with("/lib"))
      return "the web engine is not the system's: " + std::string(where);
  }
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
  const char* argv[] = {kBubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true", nullptr};
  g_autofree gchar* err = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                    GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_CLOEXEC_PIPES), nullptr, nullptr, nullptr,
                    &err, &status, &error))
    return std::string(kBubblewrap) + ": " + error->message;
  if (g_spawn_check_wait_status(status, nullptr)) return {};
  std::string_view why = err ? std::string_view(err) : std::string_view();
  why = why.substr(0, why.find('\n'));
  return why.empty() ? std::string(kBubblewrap) + " failed" : std::string(why.substr(0, 200));
}

// Tried once per process; the user hears of a missing sandbox once.
bool sandbox_can_start() {
  static const bool can = [] {
    const std::string fault = sandbox_fault();
    if (fault.empty()) return true;
    std::fprintf(stderr, "TALVO Wallet: pages run without a sandbox, as it cannot start here (%s)\n", fault.c_str());
    return false;
  }();
  return can;
}

}  // namespace

WebKitWebContext* new_page_context(WebKitWebsiteDataManager* manager) {
  g_autoptr(WebKitMemoryPressureSettings) memory = memory_pressure_settings();
  auto* context = WEBKIT_WEB_CONTEXT(manager ? g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                            "memory-pressure-settings", memory, nullptr)
                                             : g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  // The engine itself lets a sandboxed page process reach what it needs of the data
  // directory (its media keys); the cookie file and the site data stay with the network
  // process, out of a page process's reach.
  if (sandbox_can_start()) webkit_web_context_set_sandbox_enabled(context, TRUE);
  return context;
}

}  // namespace talvo::host
