/*
 * Carries a download from the engine's start signal to a file at the place the user chose. Each
 * download has a state object attached to it: a start passes the window's gate, the destination
 * signal opens a save dialog, and the answer sends the engine's data to a private staging folder
 * beside the chosen file. When the engine finishes, the staged file is moved into place, the
 * folder goes and the outcome is told. Failures and cancellations end in the same signal handlers.
 * Records in the data directory let a later run remove folders that an ended process left behind.
 */
#include "host/webview/downloads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "desktop/directories.hpp"
#include "desktop/download_gate.hpp"
#include "desktop/download_name.hpp"
#include "desktop/download_staging.hpp"
#include "host/gobject_ptr.hpp"
#include "host/webview/download_notice.hpp"
#include "support/shown_text.hpp"

namespace talvo::host {
namespace {

// on_started hangs the state on the engine's download object under this key, and state_of reads it
// back.
constexpr const char* kStateKey = "talvo-download";
// GTK's own text domain: the dialog's standard buttons read as in every other GTK dialog.
constexpr const char* kGtkDomain = "gtk30";
constexpr const char* kRecordFolder = "downloads-in-progress";
// The engine's file in the staging folder: short, so that any name the user types fits.
constexpr const char* kStagedName = "download";
constexpr std::size_t kRecentResponses = 16;

}  // namespace

// One download's state, owned by the engine's download object and deleted with it. The flags from
// asked to reported go from false to true and never back, which keeps repeated signals and
// messages from acting twice.
struct Downloads::Download {
  std::string name;           // what the user knows it by: the proposal, then the chosen name
  std::string final_path;     // the user's choice
  bool replace = false;       // a file was there, and the dialog confirmed replacing it
  std::string staging_dir;    // private folder beside the final file; the engine writes here
  std::string staged_path;
  std::string record_path;    // names staging_dir under the data directory while it exists
  bool asked = false;         // the user has seen its dialog
  // Set where this code cancels, so that on_failed can tell it from a cancellation that came from
  // elsewhere and shows no notice of its own.
  bool cancelled_here = false;
  bool failed = false;
  bool finished = false;
  bool reported = false;      // its one line on standard error is written
  Downloads* downloads = nullptr;  // of its web context, which outlives it
};

namespace {

using Download = Downloads::Download;

Download* state_of(WebKitDownload* download) {
  return static_cast<Download*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

ViewDownloads* view_side(WebKitDownload* download) { return view_downloads_of(webkit_download_get_web_view(download)); }

// The first line wins: cancel() gives its reason here before it calls the engine, so the failure
// signal that follows adds no second line.
void report(Download& state, const std::string& what) {
  if (state.reported) return;
  state.reported = true;
  std::fprintf(stderr, "TALVO Wallet: download %s\n", what.c_str());
}

// The reason and the flag must be set before the engine is called, because on_failed reads both to
// stay silent.
void cancel(WebKitDownload* download, Download& state, const std::string& reason) {
  report(state, "cancelled: " + reason);
  state.cancelled_here = true;
  webkit_download_cancel(download);
}

// With lstat a symbolic link counts as present even when its target is missing: the name is taken
// all the same.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Unlike exists(), this follows links, so a link to a directory counts as a directory.
bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/home/u/a.txt" gives "/home/u"; "/a.txt" has its slash at 0 and gives "/" instead of an empty
// string.
std::string folder_of(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// -- staging folders

// Only a folder of ours by its name, a real directory of this user: whatever is in it goes
// (the engine puts plain files there, never folders).
void remove_staging_folder(const std::string& folder) {
  struct stat st;
  if (!desktop::is_staging_folder(folder) || lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != geteuid())
    return;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      // Flag 0 removes files and links but no directories; if one were there, the rmdir below
      // would fail and the folder would stay.
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
  }
  rmdir(folder.c_str());
}

// Reads once, at most 4096 bytes: room for a path of 4095 and the newline that record_staging
// writes after it. A missing or empty file gives nothing, and so does a symbolic link, which
// O_NOFOLLOW refuses to open.
std::optional<std::string> read_small_file(int dir_fd, const char* name) {
  int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n <= 0) return std::nullopt;
  std::string text(buffer, static_cast<std::size_t>(n));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The records of runs that are gone: their staging folders and the records go. A record of
// a process still running (another instance) is left to it.
void remove_stale_staging(const std::string& record_folder) {
  DIR* dir = opendir(record_folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const auto owner = desktop::staging_record_owner(entry->d_name);
    if (!owner) continue;
    // Signal 0 delivers nothing and just asks whether the process exists: success or EPERM means
    // that it does, ESRCH that it has gone.
    if (*owner == getpid() || kill(static_cast<pid_t>(*owner), 0) == 0 || errno == EPERM) continue;
    // The folder goes before its record: if this run ends between the two steps, the record still
    // names the folder for the next run.
    if (auto folder = read_small_file(dirfd(dir), entry->d_name)) remove_staging_folder(*folder);
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// The file operations that move_into_place works with. Each returns 0 or the errno value, so that
// on_finished can turn a failed move into a reason for the user.
desktop::PlaceOperations system_place_operations() {
  desktop::PlaceOperations ops;
  const auto result = [](int r) { return r == 0 ? 0 : errno; };
  ops.rename = [result](const std::string& a, const std::string& b) { return result(rename(a.c_str(), b.c_str())); };
  // The kernel refuses with EEXIST if the target exists, in one step with the rename; a check
  // followed by a plain rename would leave a gap in which a new file could be overwritten.
  ops.rename_noreplace = [result](const std::string& a, const std::string& b) {
    return result(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE));
  };
  ops.link = [result](const std::string& a, const std::string& b) { return result(link(a.c_str(), b.c_str())); };
  // O_EXCL makes this fail with EEXIST when the name is taken; otherwise an empty file now holds
  // the name.
  ops.create_exclusive = [](const std::string& p) {
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  };
  ops.unlink = [result](const std::string& p) { return result(unlink(p.c_str())); };
  return ops;
}

// -- what the user is told

// TRANSLATORS: each reason ends "Could not save <name>: <reason>", so it starts in lower case.
std::string reason_text(desktop::DownloadFailure failure, const std::string& detail) {
  switch (failure) {
    case desktop::DownloadFailure::NoSpace: return _("there is no space left on the device");
    case desktop::DownloadFailure::NoPermission: return _("there is no permission to write in that folder");
    case desktop::DownloadFailure::NameTaken: return _("a file of that name appeared in the meantime");
    case desktop::DownloadFailure::ConnectionEnded: return _("the connection ended");
    case desktop::DownloadFailure::CancelledBySite: return _("the site cancelled it");
    case desktop::DownloadFailure::Other: break;
  }
  return support::text_to_show(detail, support::kMarkHidden);  // the engine's words may carry the page's
}

// The name and folder in the text are made fit to show, but the notice also gets the folder as it
// is on disk, since its button has to open that very path. A download without a view gets no
// notice.
void notify_saved(WebKitDownload* download, const Download& state) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return;
  const std::string folder = folder_of(state.final_path);
  g_autofree gchar* name = g_filename_display_basename(state.final_path.c_str());
  g_autofree gchar* shown = g_filename_display_name(
      desktop::folder_for_display(folder, desktop::home_directory(desktop::system_directory_environment())).c_str());
  // What the user chose may still hold characters that would hide or reorder the notice.
  const std::string name_shown = support::text_to_show(name, support::kMarkHidden);
  const std::string folder_shown = support::text_to_show(shown, support::kMarkHidden);
  // TRANSLATORS: a notice in the window; the first %s is the file's name, the second its
  // folder ("~/Downloads").
  g_autofree gchar* text = g_strdup_printf(_("Saved %s to %s"), name_shown.c_str(), folder_shown.c_str());
  if (ViewDownloads* side = view_downloads_of(view)) side->notify(view, {text, false, folder});
}

void notify_failed(WebKitDownload* download, const Download& state, desktop::DownloadFailure failure,
                   const std::string& detail) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return;
  // TRANSLATORS: a notice in the window; the first %s is the file's name, the second one of
  // the reasons below ("the connection ended").
  g_autofree gchar* text = g_strdup_printf(_("Could not save %s: %s"),
                                           support::text_to_show(state.name, support::kMarkHidden).c_str(),
                                           reason_text(failure, detail).c_str());
  if (ViewDownloads* side = view_downloads_of(view)) side->notify(view, {text, true, std::nullopt});
}

// The engine says only that writing failed; the folder tells why.
desktop::DownloadFailure destination_failure(WebKitDownload* download, const Download& state) {
  // Once staging has begun, its folder is where the engine writes; before that, the chosen file's
  // folder is the one to ask.
  const std::string folder = state.staging_dir.empty() ? folder_of(state.final_path) : state.staging_dir;
  if (access(folder.c_str(), W_OK) != 0) return desktop::failure_from_errno(errno);
  struct statvfs fs;
  if (statvfs(folder.c_str(), &fs) == 0) {
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize; it is widened first
    // so that the product does not overflow where long has 32 bits.
    const unsigned long long free_bytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
    const guint64 received = webkit_download_get_received_data_length(download);
    // With 100 bytes expected, 40 received and 50 free, 50 is less than the missing 60, so space
    // is the reason. Testing length > received first keeps the unsigned subtraction from wrapping,
    // also when the length is 0 for want of a response.
    if (fs.f_bavail == 0 || (length > received && free_bytes < length - received)) return desktop::DownloadFailure::NoSpace;
  }
  return desktop::DownloadFailure::Other;
}

// gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, as for a view
// not placed in one. The checks turn that into null, and the dialog then has no parent.
GtkWindow* window_of(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

std::string dialog_title(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  WebKitWebView* view = webkit_download_get_web_view(download);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  const std::string origin = desktop::download_source_origin(uri ? uri : "", page ? page : "");
  if (origin.empty()) return _("Save Download");
  ViewDownloads* side = view_side(download);
  const bool from_frame = side && side->from_embedded_frame(uri ? uri : "");
  // TRANSLATORS: the save dialog's title; %s is where the file comes from, as
  // "https://example.com". The second says that a frame embedded in the page asked.
  const char* format = from_frame ? _("Save Download from an embedded frame (%s)") : _("Save Download from %s");
  g_autofree gchar* title = g_strdup_printf(format, origin.c_str());
  return title;
}

}  // namespace

// -- the view's side

void ViewDownloads::response_seen(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Other decisions carry no response. What is kept is the address and whether it was anything but
  // the page itself, for dialog_title to look up when a download of that address asks for a place.
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return;
  recent_.emplace_back(uri, !webkit_response_policy_decision_is_main_frame_main_resource(response_decision));
  // One entry comes in and at most one goes out, so the list stays at 16 or fewer, with the oldest
  // dropped first.
  if (recent_.size() > kRecentResponses) recent_.pop_front();
}

// Searches from the newest entry, so the latest response decides when an address was seen both as
// a page and in a frame. An address not in the list, or already dropped from it, counts as not
// from a frame.
bool ViewDownloads::from_embedded_frame(const std::string& uri) const {
  for (auto it = recent_.rbegin(); it != recent_.rend(); ++it)
    if (it->first == uri) return it->second;
  return false;
}

// -- staging folders

void Downloads::record_staging(Download& state) {
  if (!record_folder_.empty()) {
    // A name such as "4711-3": the process id, from which remove_stale_staging learns whether the
    // owner still runs, and a running number that keeps this object's records apart.
    std::string record = record_folder_ + "/" + std::to_string(getpid()) + "-" + std::to_string(next_record_++);
    int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string line = state.staging_dir + "\n";
      // A line written in part would name the wrong folder to a later run, so such a record is
      // deleted and the download goes on without one.
      const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      close(fd);
      if (written) state.record_path = record;
      else unlink(record.c_str());
    }
  }
  // Entered even when no record could be written, so that end() still finds the folder.
  live_staging_[state.staging_dir] = state.record_path;
}

// A failed download comes here from on_failed and again from on_finished; the cleared staging_dir
// makes the second call return at once.
void Downloads::remove_staging(Download& state) {
  if (state.staging_dir.empty()) return;
  remove_staging_folder(state.staging_dir);
  if (!state.record_path.empty()) unlink(state.record_path.c_str());
  live_staging_.erase(state.staging_dir);
  state.staging_dir.clear();
  state.record_path.clear();
}

// Removes the folders of downloads still under way. Their states keep the paths, so a later
// remove_staging finds folder and record already gone, and its calls then simply do nothing.
void Downloads::end() {
  for (const auto& [folder, record] : live_staging_) {
    remove_staging_folder(folder);
    if (!record.empty()) unlink(record.c_str());
  }
  live_staging_.clear();
}

// -- the dialog and the download's signals

void Downloads::close_dialog() {
  if (!dialog_) return;
  // The member is emptied before the dialog is destroyed, so that code running meanwhile sees no
  // dialog open; the local reference keeps the object alive until the function returns.
  GObjectPtr<GtkFileChooserNative> dialog = std::move(dialog_);
  dialog_download_ = nullptr;
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
}

// The engine sends this signal after "failed" too, so failed and completed downloads both end
// here. A file is moved only if nothing failed and a destination had been staged.
void Downloads::on_finished(WebKitDownload* download, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  Download* state = state_of(download);
  if (!state || state->finished) return;
  state->finished = true;
  if (downloads->dialog_download_ == download) {
    // Gone while the user was still choosing: there is nothing left to save.
    downloads->close_dialog();
    report(*state, "failed before a destination was chosen");
  }
  if (state->failed || state->staged_path.empty()) {
    downloads->remove_staging(*state);
    return;
  }
  // Must come before remove_staging, which deletes whatever the folder still holds, the finished
  // file included.
  const int error = desktop::move_into_place(state->staged_path, state->final_path, state->replace,
                                             system_place_operations());
  downloads->remove_staging(*state);  // before the outcome is told: what the user then sees is all there is
  if (error == 0) {
    report(*state, "saved to " + state->final_path);
    notify_saved(download, *state);
  } else {
    report(*state, "failed: cannot move it to " + state->final_path + ": " + std::strerror(error));
    notify_failed(download, *state, desktop::failure_from_errno(error), g_strerror(error));
  }
}

// Sorts the engine's error into a reason for the user and removes the staging folder.
// Cancellations made by this code also arrive here, but they end before the notice, so the
// cancelled error that gets through is put down to the site.
void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  Download* state = state_of(download);
  if (!state || state->failed) return;
  state->failed = true;
  const std::string message = error && error->message ? error->message : "unknown error";
  desktop::DownloadFailure failure = desktop::DownloadFailure::Other;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK))
    failure = desktop::DownloadFailure::ConnectionEnded;
  else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    failure = desktop::DownloadFailure::CancelledBySite;
  else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION))
    failure = destination_failure(download, *state);  // asks the staging folder: before it goes
  downloads->remove_staging(*state);
  // Taken before report() sets the flag; read afterwards it would always be true, and no failure
  // would reach the user.
  const bool was_reported = state->reported;
  report(*state, "failed: " + message);  // our own cancellations have said why already
  if (state->cancelled_here || was_reported || !state->asked) return;
  notify_failed(download, *state, failure, message);
}

// Points the engine at a new folder beside the chosen file, so that unfinished data does not stand
// under the final name. Being in the same directory, it is normally on the same file system, which
// a rename needs.
bool Downloads::stage(WebKitDownload* download, Download& state, const std::string& chosen) {
  state.final_path = chosen;
  state.replace = exists(chosen);
  g_autofree gchar* name = g_filename_display_basename(chosen.c_str());
  state.name = name;
  const std::string folder = folder_of(chosen);
  // For "/home/u/a.txt" this is "/home/u/", the prefix and six X's, which mkdtemp overwrites in
  // place with the name it made; "/" already ends in a slash and gets no second one. The new
  // folder is open to this user alone.
  std::string pattern = folder + (folder == "/" ? "" : "/") + std::string(desktop::kStagingPrefix) + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    // Kept at once, since the calls that follow may change errno.
    const int error = errno;
    cancel(download, state, "cannot write in " + folder + ": " + std::strerror(error));
    // on_failed stays silent about a cancellation made here, so the notice has to come from this
    // place.
    notify_failed(download, state, desktop::failure_from_errno(error), g_strerror(error));
    return false;
  }
  state.staging_dir = pattern;
  state.staged_path = pattern + "/" + kStagedName;
  record_staging(state);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, state.staged_path.c_str());
  return true;
}

void Downloads::on_response(GtkNativeDialog* dialog, gint response, gpointer download_ptr) {
  auto* download = WEBKIT_DOWNLOAD(download_ptr);
  Download* state = state_of(download);
  std::string chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Read while the dialog still exists: close_dialog below destroys it.
    g_autofree gchar* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (filename) chosen = filename;
  }
  if (!state) return;
  state->downloads->close_dialog();
  if (state->finished) return;
  if (chosen.empty()) {
    // Turning the dialog down is a refusal, which the gate weighs when on_started asks about the
    // next download. Accepting a place that has no local path cancels just this download.
    if (response != GTK_RESPONSE_ACCEPT)
      if (ViewDownloads* side = view_side(download)) side->gate_.refused();
    cancel(download, *state, response == GTK_RESPONSE_ACCEPT ? "no local file was chosen" : "the save dialog was cancelled");
    return;
  }
  state->downloads->stage(download, *state, chosen);
}

// Shows the dialog and returns without waiting; the answer arrives in on_response. The engine's
// suggestion may be null and is passed through sanitise_download_name before it is proposed.
void Downloads::open_dialog(WebKitDownload* download, Download& state, const char* suggested) {
  const std::string proposal = desktop::sanitise_download_name(suggested ? suggested : "");
  state.name = proposal;
  state.asked = true;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(dialog_title(download).c_str(), window_of(download),
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, g_dgettext(kGtkDomain, "_Save"),
                                                             g_dgettext(kGtkDomain, "_Cancel"));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // stage() relies on this question: it sets replace whenever the chosen file exists, taking the
  // user's consent as given.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (auto folder = desktop::proposed_download_folder(desktop::system_directory_environment(), is_directory))
    gtk_file_chooser_set_current_folder(chooser, folder->c_str());
  gtk_file_chooser_set_current_name(chooser, proposal.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The dialog keeps the download alive until it is finalized.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), g_object_ref(download),
                        [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
  // Takes over the reference that the constructor returned, without adding one. While dialog_ is
  // set, other downloads are turned away.
  dialog_ = GObjectPtr<GtkFileChooserNative>::adopt(dialog);
  dialog_download_ = download;
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The open dialog is checked here as well as in on_started, because two downloads can both start
// while none is open, and the second then arrives with the first one's dialog showing. Returning
// FALSE would leave the choice of a destination to the engine.
gboolean Downloads::on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  Download* state = state_of(download);
  if (!state || state->reported) return TRUE;  // already cancelled
  if (downloads->dialog_) {
    cancel(download, *state, "a save dialog is already open");
    return TRUE;
  }
  downloads->open_dialog(download, *state, suggested);
  return TRUE;  // the destination comes when the user has chosen
}

// The state is attached and the signals are connected before anything can be cancelled, so that
// on_failed and on_finished find the state when a cancellation reaches them.
void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  auto* state = new Download();
  state->downloads = downloads;
  g_object_set_data_full(G_OBJECT(download), kStateKey, state, [](gpointer p) { delete static_cast<Download*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), downloads);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), downloads);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), downloads);
  if (downloads->dialog_) {
    cancel(download, *state, "a save dialog is already open");
    return;
  }
  // A download without a view's side has no gate to pass and goes on to the dialog.
  if (ViewDownloads* side = view_side(download)) {
    switch (side->gate_.next()) {
      case desktop::DownloadGate::Decision::Ask:
        break;
      case desktop::DownloadGate::Decision::Drop:
        report(*state, "dropped: a save dialog was cancelled and the window has had no input since (until it "
                       "has, so are the next ones)");
        break;
      case desktop::DownloadGate::Decision::DropQuietly:
        // Sets the flag without writing a line: the check below then cancels this download like a
        // dropped one, and on_failed adds nothing either.
        state->reported = true;
        break;
    }
    if (state->reported) {
      state->cancelled_here = true;
      webkit_download_cancel(download);
    }
  }
}

Downloads::Downloads(WebKitWebContext* context, const std::optional<std::string>& data_directory) {
  if (data_directory) {
    const std::string folder = *data_directory + "/" + kRecordFolder;
    // EEXIST is the usual case after the first run. If the folder cannot be made, or there is no
    // data directory, record_folder_ stays empty and downloads work without records.
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
      record_folder_ = folder;
      remove_stale_staging(folder);
    }
  }
  // The entry that owns this lives as long as the context.
  g_signal_connect(context, "download-started", G_CALLBACK(on_started), this);
}

}  // namespace talvo::host
