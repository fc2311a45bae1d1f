#include "host/process/single_instance.hpp"

#include <glib/gi18n-lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <variant>

#include "desktop/data_directory.hpp"
#include "desktop/directories.hpp"
#include "host/process/file_fault_text.hpp"
#include "host/process/program_identity.hpp"

namespace talvo::host {
namespace {

using Clock = std::chrono::steady_clock;

// How long a start waits for a program that is closing to let go of the data directory.
constexpr std::chrono::milliseconds kLockWait{3000};
// How long a start waits for the running program to answer, all steps together. A program
// that has just claimed the name may wait kLockWait for the data directory before it answers.
constexpr std::chrono::milliseconds kHandOverWait{5000};
// Between two tries while the name changes hands (a program closing as this one starts).
constexpr std::chrono::milliseconds kHandOverRetry{100};

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr guint32 kDoNotQueue = 4;  // RequestName: fail at once rather than wait in line
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// What an earlier version answered a hand-over on (the toolkit's application interface).
constexpr const char* kEarlierInterface = "org.gtk.Application";

struct InstanceNames {
  std::string bus_name;   // the identifier
  std::string path;       // /com/talvo/wallet/instance
  std::string interface;  // com.talvo.wallet.Instance
  std::string earlier_path;  // /com/talvo/wallet
  std::string other_profile_error;
  std::string no_window_error;
};

InstanceNames names_for(const std::string& identifier) {
  std::string path = "/" + identifier;
  std::replace(path.begin(), path.end(), '.', '/');
  return InstanceNames{identifier, path + "/instance", identifier + ".Instance", path,
                       identifier + ".Error.OtherProfile", identifier + ".Error.NoWindow"};
}

// What the running program answers on: its own state for the life of the process.
struct InstanceService {
  GDBusConnection* bus;  // kept for the process's life: the name goes with the connection
  InstanceNames names;
  std::vector<std::string> data_directories;
  std::function<bool()> present;
};

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 1));
}

bool same_directory(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The process behind a unique connection name, as the bus daemon recorded it when the
// connection was made (not as the peer says).
struct PeerCredentials {
  guint32 pid = 0;
  guint32 uid = 0;
  bool known = false;
};

PeerCredentials credentials_from(GVariant* reply) {
  PeerCredentials peer;
  g_autoptr(GVariant) dict = g_variant_get_child_value(reply, 0);
  const bool has_pid = g_variant_lookup(dict, "ProcessID", "u", &peer.pid);
  const bool has_uid = g_variant_lookup(dict, "UnixUserID", "u", &peer.uid);
  peer.known = has_pid && has_uid;
  return peer;
}

bool is_this_program(const PeerCredentials& peer) {
  return peer.known && peer.uid == geteuid() && runs_this_program(static_cast<pid_t>(peer.pid));
}

// -- the running program

struct PresentCall {
  InstanceService* service;
  GDBusMethodInvocation* invocation;  // answered exactly once
  std::string data_directory;
};

void on_caller_credentials(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PresentCall> call(static_cast<PresentCall*>(data));
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  // Only this program may bring the window forward: another process could raise it at the
  // moment of its choosing, under the user's pointer.
  if (!reply || !is_this_program(credentials_from(reply))) {
    g_dbus_method_invocation_return_dbus_error(call->invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "only TALVO Wallet may ask this");
    return;
  }
  const auto& own = call->service->data_directories;
  const bool same_profile =
      call->data_directory.empty()
          ? own.empty()
          : std::any_of(own.begin(), own.end(), [&](const std::string& d) { return same_directory(d, call->data_directory); });
  if (!same_profile) {
    g_dbus_method_invocation_return_dbus_error(call->invocation, call->service->names.other_profile_error.c_str(),
                                               _("it runs with another data directory"));
    return;
  }
  if (!call->service->present()) {
    g_dbus_method_invocation_return_dbus_error(call->invocation, call->service->names.no_window_error.c_str(),
                                               _("it has no window open"));
    return;
  }
  g_dbus_method_invocation_return_value(call->invocation, nullptr);
}

void on_instance_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  // The bus has checked the method and its argument against the interface: this is Present.
  const gchar* directory = nullptr;
  g_variant_get(parameters, "(&s)", &directory);
  auto* call = new PresentCall{static_cast<InstanceService*>(data), invocation, directory};
  g_dbus_connection_call(bus, kBusName, kBusPath, kBusName, "GetConnectionCredentials", g_variant_new("(s)", sender),
                         G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(kHandOverWait.count()),
                         nullptr, on_caller_credentials, call);
}

const GDBusInterfaceVTable kInstanceVTable = {on_instance_call, nullptr, nullptr, {}};

bool export_instance(GDBusConnection* bus, InstanceService& service) {
  const std::string xml = "<node><interface name='" + service.names.interface +
                          "'><method name='Present'><arg type='s' name='data_directory' direction='in'/>"
                          "</method></interface></node>";
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  if (!node) return false;
  return g_dbus_connection_register_object(bus, service.names.path.c_str(), node->interfaces[0], &kInstanceVTable,
                                           &service, nullptr, nullptr) != 0;
}

// -- a later start

GVariant* bus_call(GDBusConnection* bus, const char* method, GVariant* args, const GVariantType* reply_type,
                   Clock::time_point deadline, GError** error) {
  return g_dbus_connection_call_sync(bus, kBusName, kBusPath, kBusName, method, args, reply_type,
                                     G_DBUS_CALL_FLAGS_NONE, remaining_ms(deadline), nullptr, error);
}

InstanceClaim refused(std::string line) { return InstanceClaim{InstanceClaim::Outcome::Refused, std::move(line)}; }

std::string not_ours_line(const std::string& name, guint32 pid) {
  g_autofree gchar* line =
      g_strdup_printf(_("The session bus name %s is held by process %u, which is not TALVO Wallet; this start ends."),
                      name.c_str(), pid);
  return line;
}

std::string no_answer_line(const std::string& name, guint32 pid) {
  g_autofree gchar* line =
      pid ? g_strdup_printf(_("TALVO Wallet (process %u) did not answer in time; this start ends."), pid)
          : g_strdup_printf(_("The program holding the session bus name %s did not answer in time; this start ends."),
                            name.c_str());
  return line;
}

std::string not_forward_line(guint32 pid, const char* why) {
  g_autofree gchar* line =
      g_strdup_printf(_("TALVO Wallet (process %u) did not bring its window forward: %s; this start ends."), pid, why);
  return line;
}

bool timed_out(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT); }

// The owner went away between two steps (it was closing): the name may be free now.
bool owner_gone(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

bool unknown_here(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

// One attempt to hand over to the owner of the name. nullopt: the name changed hands or the
// program is closing; try again.
std::optional<InstanceClaim> hand_over_once(GDBusConnection* bus, const InstanceNames& names,
                                            const std::string& data_directory, Clock::time_point deadline,
                                            std::string& last_failure) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) owner_reply =
      bus_call(bus, "GetNameOwner", g_variant_new("(s)", names.bus_name.c_str()), G_VARIANT_TYPE("(s)"), deadline, &error);
  if (!owner_reply) return std::nullopt;
  const gchar* owner = nullptr;
  g_variant_get(owner_reply, "(&s)", &owner);
  const std::string unique = owner;

  g_autoptr(GVariant) credentials = bus_call(bus, "GetConnectionCredentials", g_variant_new("(s)", unique.c_str()),
                                             G_VARIANT_TYPE("(a{sv})"), deadline, &error);
  if (!credentials) return std::nullopt;
  const PeerCredentials peer = credentials_from(credentials);
  if (!is_this_program(peer)) return refused(not_ours_line(names.bus_name, peer.pid));

  // Addressed to the unique connection just checked, not to the name, which may change hands.
  g_autoptr(GVariant) answer = g_dbus_connection_call_sync(
      bus, unique.c_str(), names.path.c_str(), names.interface.c_str(), "Present",
      g_variant_new("(s)", data_directory.c_str()), G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NONE, remaining_ms(deadline),
      nullptr, &error);
  if (answer) return InstanceClaim{InstanceClaim::Outcome::HandedOver, {}};
  if (unknown_here(error)) {
    // An earlier version of this program (updated while it ran) knows only the toolkit's
    // activation, which it answers once its window is presented.
    g_clear_error(&error);
    g_autoptr(GVariant) activated = g_dbus_connection_call_sync(
        bus, unique.c_str(), names.earlier_path.c_str(), kEarlierInterface, "Activate",
        g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), G_VARIANT_TYPE_UNIT,
        G_DBUS_CALL_FLAGS_NONE, remaining_ms(deadline), nullptr, &error);
    if (activated) return InstanceClaim{InstanceClaim::Outcome::HandedOver, {}};
  }
  if (timed_out(error)) return refused(no_answer_line(names.bus_name, peer.pid));
  g_autofree gchar* remote = g_dbus_error_get_remote_error(error);
  g_dbus_error_strip_remote_error(error);
  last_failure = not_forward_line(peer.pid, error->message);
  // Closing: its windows are gone or going, and its name with them; or the connection
  // ended under the call. The name may be free in a moment.
  if (owner_gone(error) || !remote || names.no_window_error == remote) return std::nullopt;
  return refused(last_failure);
}

}  // namespace

std::vector<std::string> start_data_directories(const context::ConfigRecord& config) {
  const auto env = desktop::system_directory_environment();
  std::vector<std::string> dirs;
  for (const auto& record : config.app.windows) {
    if (!record.create_at_start || record.private_browsing) continue;
    auto dir = desktop::data_directory_for(record, config.identity.identifier, env);
    if (!dir || std::find(dirs.begin(), dirs.end(), *dir) != dirs.end()) continue;
    if (!desktop::create_directory_tree(*dir)) continue;
    dirs.push_back(std::move(*dir));
  }
  return dirs;
}

InstanceClaim claim_instance_name(const std::string& identifier, const std::vector<std::string>& data_directories,
                                  std::function<bool()> present) {
  // Without a session bus there is nobody to hand over to; the lock decides alone.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return {};
  // Exported before the name is claimed, so that no start finds the name without the method.
  static InstanceService service{bus, names_for(identifier), data_directories, std::move(present)};
  if (!export_instance(bus, service)) return {};

  const auto deadline = Clock::now() + kHandOverWait;
  const std::string data_directory = data_directories.empty() ? std::string() : data_directories.front();
  std::string last_failure;
  for (;;) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        bus_call(bus, "RequestName", g_variant_new("(su)", identifier.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                 deadline, &error);
    // A bus that will not name anyone leaves the program to its lock, as no bus does.
    if (!reply) return {};
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    if (code == kPrimaryOwner || code == kAlreadyOwner) return {};
    if (auto done = hand_over_once(bus, service.names, data_directory, deadline, last_failure)) return *done;
    if (Clock::now() + kHandOverRetry >= deadline)
      return refused(last_failure.empty() ? no_answer_line(identifier, 0) : last_failure);
    std::this_thread::sleep_for(kHandOverRetry);
  }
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

std::optional<std::string> lock_data_directories(const std::vector<std::string>& directories,
                                                 std::vector<desktop::DataDirectoryLock>& held) {
  std::vector<desktop::DataDirectoryLock> taken;
  for (const auto& dir : directories) {
    auto lock = desktop::lock_data_directory(dir, kLockWait);
    if (auto* refused = std::get_if<desktop::LockRefused>(&lock)) {
      switch (refused->kind) {
        case desktop::LockRefusal::HeldElsewhere: {
          g_autofree gchar* line = g_strdup_printf(
              _("TALVO Wallet is already running with the data directory %s; this start ends."), dir.c_str());
          return std::string(line);
        }
        case desktop::LockRefusal::Unusable: {
          g_autofree gchar* line =
              g_strdup_printf(_("The lock file %s of the data directory cannot be used: %s; this start ends."),
                              refused->path.c_str(), file_fault_text(refused->fault, refused->error).c_str());
          return std::string(line);
        }
        case desktop::LockRefusal::Unsupported: {
          // A file system without locks: the program runs as it would without the lock.
          const std::string reason = refused->path + ": " + std::strerror(refused->error);
          g_autofree gchar* line = g_strdup_printf(_("The data directory could not be locked: %s"), reason.c_str());
          std::fprintf(stderr, "%s\n", line);
          continue;
        }
      }
    }
    taken.push_back(std::get<desktop::DataDirectoryLock>(std::move(lock)));
  }
  for (auto& lock : taken) held.push_back(std::move(lock));
  return std::nullopt;
}

}  // namespace talvo::host
