#include "host/webview/downloads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib/gi18n-lib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "desktop/directories.hpp"
#include "desktop/download_name.hpp"
#include "host/gobject_ptr.hpp"

namespace talvo::host {
namespace {

constexpr const char* kStateKey = "talvo-download";
// GTK's own text domain: the dialog's standard buttons read as in every other GTK dialog.
constexpr const char* kGtkDomain = "gtk30";
constexpr const char* kStagingPrefix = ".talvo-download-";

// One download's way from the dialog to its file.
struct DownloadState {
  std::string final_path;     // the user's choice
  bool replace = false;       // a file was there, and the dialog confirmed replacing it
  std::string staging_dir;    // private folder beside the final file; the engine writes here
  std::string staged_path;
  bool failed = false;
  bool finished = false;
  bool reported = false;      // its one line on standard error is written
};

// The dialog on screen, if any, and the download it belongs to. One at a time. The holder is
// never destroyed, so no dialog is finalized while exit handlers run.
GObjectPtr<GtkFileChooserNative>& open_dialog_ref() {
  static auto* dialog = new GObjectPtr<GtkFileChooserNative>();
  return *dialog;
}
WebKitDownload* g_dialog_download = nullptr;

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

void report(DownloadState& state, const std::string& what) {
  if (state.reported) return;
  state.reported = true;
  std::fprintf(stderr, "TALVO Wallet: download %s\n", what.c_str());
}

void cancel(WebKitDownload* download, DownloadState& state, const std::string& reason) {
  report(state, "cancelled: " + reason);
  webkit_download_cancel(download);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder is ours alone (mkdtemp, mode 0700), so whatever the engine left in it goes.
void remove_staging(DownloadState& state) {
  if (state.staging_dir.empty()) return;
  if (DIR* dir = opendir(state.staging_dir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
  }
  rmdir(state.staging_dir.c_str());
  state.staging_dir.clear();
}

// A file the user did not agree to replace is never replaced, also one that appeared after
// the dialog closed.
bool move_into_place(const DownloadState& state, std::string& error) {
  if (state.replace) {
    if (rename(state.staged_path.c_str(), state.final_path.c_str()) == 0) return true;
  } else {
    if (renameat2(AT_FDCWD, state.staged_path.c_str(), AT_FDCWD, state.final_path.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without no-replace renames: a hard link fails just as well on a taken name.
      if (link(state.staged_path.c_str(), state.final_path.c_str()) == 0) return true;
    }
  }
  error = std::strerror(errno);
  return false;
}

void close_dialog() {
  if (!open_dialog_ref()) return;
  GObjectPtr<GtkFileChooserNative> dialog = std::move(open_dialog_ref());
  g_dialog_download = nullptr;
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
}

void on_finished(WebKitDownload* download, gpointer) {
  DownloadState* state = state_of(download);
  if (!state || state->finished) return;
  state->finished = true;
  if (g_dialog_download == download) {
    // Gone while the user was still choosing: there is nothing left to save.
    close_dialog();
    report(*state, "failed before a destination was chosen");
  }
  if (!state->failed && !state->staged_path.empty()) {
    std::string error;
    if (move_into_place(*state, error)) report(*state, "saved to " + state->final_path);
    else report(*state, "failed: cannot move it to " + state->final_path + ": " + error);
  }
  remove_staging(*state);
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  DownloadState* state = state_of(download);
  if (!state) return;
  state->failed = true;
  // Our own cancellations have said why already.
  report(*state, std::string("failed: ") + (error && error->message ? error->message : "unknown error"));
}

bool stage(WebKitDownload* download, DownloadState& state, const std::string& chosen) {
  state.final_path = chosen;
  state.replace = exists(chosen);
  const std::string::size_type slash = chosen.rfind('/');
  const std::string folder = slash == 0 ? "/" : chosen.substr(0, slash);
  const std::string name = chosen.substr(slash + 1);
  std::string pattern = folder + (folder == "/" ? "" : "/") + kStagingPrefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    cancel(download, state, "cannot write in " + folder + ": " + std::strerror(errno));
    return false;
  }
  state.staging_dir = pattern;
  state.staged_path = pattern + "/" + name;
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, state.staged_path.c_str());
  return true;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer download_ptr) {
  auto* download = WEBKIT_DOWNLOAD(download_ptr);
  DownloadState* state = state_of(download);
  std::string chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree gchar* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (filename) chosen = filename;
  }
  close_dialog();
  if (!state || state->finished) return;
  if (chosen.empty()) {
    cancel(download, *state, response == GTK_RESPONSE_ACCEPT ? "no local file was chosen" : "the save dialog was cancelled");
    return;
  }
  stage(download, *state, chosen);
}

GtkWindow* window_of(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void open_dialog(WebKitDownload* download, const char* suggested) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(_("Save Download"), window_of(download), GTK_FILE_CHOOSER_ACTION_SAVE,
                                  g_dgettext(kGtkDomain, "_Save"), g_dgettext(kGtkDomain, "_Cancel"));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (auto folder = desktop::proposed_download_folder(desktop::system_directory_environment(), is_directory))
    gtk_file_chooser_set_current_folder(chooser, folder->c_str());
  gtk_file_chooser_set_current_name(chooser, desktop::sanitise_download_name(suggested ? suggested : "").c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The dialog keeps the download alive until it is finalized.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), g_object_ref(download),
                        [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
  open_dialog_ref() = GObjectPtr<GtkFileChooserNative>::adopt(dialog);
  g_dialog_download = download;
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  DownloadState* state = state_of(download);
  if (!state || state->reported) return TRUE;  // already cancelled
  if (open_dialog_ref()) {
    cancel(download, *state, "a save dialog is already open");
    return TRUE;
  }
  open_dialog(download, suggested);
  return TRUE;  // the destination comes when the user has chosen
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* state = new DownloadState();
  g_object_set_data_full(G_OBJECT(download), kStateKey, state, [](gpointer p) { delete static_cast<DownloadState*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  if (open_dialog_ref()) cancel(download, *state, "a save dialog is already open");
}

}  // namespace

void connect_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace talvo::host
