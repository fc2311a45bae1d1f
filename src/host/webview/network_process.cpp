#include "host/webview/network_process.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/page_memory_limit.hpp"
#include "host/webview/page_process.hpp"

namespace talvo::host {
namespace {

// The test build's lower limit (test_build.hpp); the shipped executables never read it.
constexpr const char* kTestLimitVariable = "TALVO_E2E_NETWORK_MEMORY_LIMIT_MIB";
constexpr const char* kNetworkProcessName = "WebKitNetworkProcess";
// As often as the page processes are looked at (page_process.cpp): a page parking Blobs fills
// this process as fast as it could fill its own.
constexpr guint kLookMilliseconds = 100;

struct Watch {
  std::function<void(bool)> on_end;
  std::uint64_t limit_bytes = 0;
  pid_t pid = 0;      // the network process looked at, 0: none found yet
  int pidfd = -1;     // readable once it has ended
  int statm = -1;     // its /proc/PID/statm, opened once and read again at each look
  guint end_source = 0;
  bool ended_by_us = false;
};

Watch& watch() {
  static auto* w = new Watch();  // for the process's life
  return *w;
}

std::string executable_name(pid_t pid) {
  g_autofree gchar* link = g_strdup_printf("/proc/%d/exe", static_cast<int>(pid));
  g_autofree gchar* target = g_file_read_link(link, nullptr);
  if (!target) return {};
  g_autofree gchar* base = g_path_get_basename(target);
  return base;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  g_autofree gchar* tasks_path = g_strdup_printf("/proc/%d/task", static_cast<int>(pid));
  GDir* tasks = g_dir_open(tasks_path, 0, nullptr);
  if (!tasks) return out;
  while (const gchar* task = g_dir_read_name(tasks)) {
    g_autofree gchar* path = g_build_filename(tasks_path, task, "children", nullptr);
    std::ifstream in(path);
    for (long child = 0; in >> child;) out.push_back(static_cast<pid_t>(child));
  }
  g_dir_close(tasks);
  return out;
}

// Under the engine's sandbox the network process is not the program's child but further down.
pid_t find_network_process() {
  std::vector<pid_t> todo = children_of(getpid());
  for (std::size_t i = 0; i < todo.size() && i < 256; ++i) {
    if (executable_name(todo[i]) == kNetworkProcessName) return todo[i];
    for (pid_t child : children_of(todo[i])) todo.push_back(child);
  }
  return 0;
}

int open_statm(pid_t pid) {
  g_autofree gchar* path = g_strdup_printf("/proc/%d/statm", static_cast<int>(pid));
  return open(path, O_RDONLY | O_CLOEXEC);
}

// Its resident set in bytes, from its open statm (read from the start: the file gives the
// values anew at every read); 0 when it cannot be read (it is going).
std::uint64_t resident_bytes(int statm) {
  static const auto page_size = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  char text[128];
  const ssize_t got = pread(statm, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  text[got] = '\0';
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  return resident * page_size;
}

gboolean on_ended(gint, GIOCondition, gpointer) {
  Watch& w = watch();
  const bool exceeded = w.ended_by_us;
  close(w.pidfd);
  w.pidfd = -1;
  close(w.statm);
  w.statm = -1;
  w.pid = 0;
  w.end_source = 0;
  w.ended_by_us = false;
  std::fprintf(stderr, "TALVO Wallet: the network process %s\n",
               exceeded ? "exceeded its memory limit" : "ended unexpectedly");
  if (w.on_end) w.on_end(exceeded);
  return G_SOURCE_REMOVE;
}

gboolean look(gpointer) {
  Watch& w = watch();
  if (w.pid == 0) {
    const pid_t pid = find_network_process();
    if (pid == 0) return G_SOURCE_CONTINUE;
    const int fd = pidfd_open(pid, 0);
    if (fd < 0) return G_SOURCE_CONTINUE;
    const int statm = open_statm(pid);
    if (statm < 0) {
      close(fd);
      return G_SOURCE_CONTINUE;
    }
    w.pid = pid;
    w.pidfd = fd;
    w.statm = statm;
    w.end_source = g_unix_fd_add(fd, G_IO_IN, on_ended, nullptr);
  }
  if (w.ended_by_us) return G_SOURCE_CONTINUE;  // its end is on the way
  if (resident_bytes(w.statm) > w.limit_bytes && pidfd_send_signal(w.pidfd, SIGKILL, nullptr, 0) == 0)
    w.ended_by_us = true;
  return G_SOURCE_CONTINUE;
}

}  // namespace

void limit_network_processes() {
  static const bool done = [] {
    g_autoptr(WebKitMemoryPressureSettings) settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, memory_limit_mib(kTestLimitVariable));
    // The engine frees caches as the process nears the limit; the end itself is the
    // program's (watch_network_processes), which can then say why it came.
    webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
    webkit_memory_pressure_settings_set_poll_interval(settings, 1.0);
    webkit_website_data_manager_set_memory_pressure_settings(settings);
    return true;
  }();
  (void)done;
}

void watch_network_processes(std::function<void(bool exceeded_limit)> on_end) {
  Watch& w = watch();
  if (w.on_end) return;
  w.on_end = std::move(on_end);
  w.limit_bytes = std::uint64_t{memory_limit_mib(kTestLimitVariable)} * 1024 * 1024;
  g_timeout_add(kLookMilliseconds, look, nullptr);
}

}  // namespace talvo::host
