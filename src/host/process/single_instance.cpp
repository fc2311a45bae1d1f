#include "host/process/single_instance.hpp"

#include <glib/gi18n-lib.h>

#include <cstdio>
#include <set>
#include <variant>

#include "desktop/data_directory.hpp"
#include "desktop/directories.hpp"

namespace talvo::host {
namespace {

// How long a start waits for a program that is closing to let go of the data directory.
constexpr std::chrono::milliseconds kLockWait{3000};

}  // namespace

bool handed_over_to_running_instance(GApplication* app) {
  if (!g_application_get_is_remote(app)) return false;
  // The running program gets the activation and presents its window; the call is only
  // queued, so it is flushed before this process goes.
  g_application_activate(app);
  if (GDBusConnection* bus = g_application_get_dbus_connection(app)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return true;
}

void release_instance_name(GApplication* app) {
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  const gchar* id = g_application_get_application_id(app);
  if (!bus || !id || g_application_get_is_remote(app)) return;
  // Sent, not waited for: this runs as the last window goes, and a bus that is slow to answer
  // must not hold the program's end. Without a callback no answer is asked for; the bus's
  // own thread writes the call out at once, and the name goes with the connection anyway.
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ReleaseName", g_variant_new("(s)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
}

std::optional<std::string> lock_data_directories(const context::ConfigRecord& config,
                                                 std::vector<desktop::DataDirectoryLock>& held) {
  const auto env = desktop::system_directory_environment();
  std::set<std::string> seen;
  std::vector<desktop::DataDirectoryLock> taken;
  for (const auto& record : config.app.windows) {
    if (!record.create_at_start || record.private_browsing) continue;
    auto dir = desktop::data_directory_for(record, config.identity.identifier, env);
    if (!dir || !seen.insert(*dir).second) continue;
    if (!desktop::create_directory_tree(*dir)) continue;
    auto lock = desktop::lock_data_directory(*dir, kLockWait);
    if (auto* refused = std::get_if<desktop::LockRefused>(&lock)) {
      if (refused->held_elsewhere) {
        g_autofree gchar* line = g_strdup_printf(
            _("TALVO Wallet is already running with the data directory %s; this start ends."), dir->c_str());
        return std::string(line);
      }
      // A file system without locks: the program runs as it would without the lock.
      g_autofree gchar* line = g_strdup_printf(_("The data directory could not be locked: %s"), refused->reason.c_str());
      std::fprintf(stderr, "%s\n", line);
      continue;
    }
    taken.push_back(std::get<desktop::DataDirectoryLock>(std::move(lock)));
  }
  for (auto& lock : taken) held.push_back(std::move(lock));
  return std::nullopt;
}

}  // namespace talvo::host
