#include "host/webview/page_process.hpp"

#include <unistd.h>

#include <cstdlib>

#include "desktop/page_memory_limit.hpp"
#include "host/process/test_build.hpp"

namespace talvo::host {
namespace {

// The test build's lower limit (test_build.hpp); the shipped executables never read it.
constexpr const char* kTestMemoryLimitVariable = "TALVO_E2E_PAGE_MEMORY_LIMIT_MIB";
// How often the engine looks at a page process's memory; its own default, 30 s, lets a
// runaway page take gigabytes before the first look.
constexpr gdouble kMemoryPollSeconds = 2.0;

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

}  // namespace

WebKitWebContext* new_page_context(WebKitWebsiteDataManager* manager) {
  g_autoptr(WebKitMemoryPressureSettings) memory = memory_pressure_settings();
  auto* context = WEBKIT_WEB_CONTEXT(manager ? g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                            "memory-pressure-settings", memory, nullptr)
                                             : g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  return context;
}

}  // namespace talvo::host
