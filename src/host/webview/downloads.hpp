#pragma once
// Downloads ask the user. Left to the engine, any page (also a third-party frame, without a
// click) writes files of its naming into the download directory without a word, and a name
// that is already taken cost the user that file. Here every download of a web context opens
// a save dialog first:
//
//   - the dialog's title says where the file comes from (its origin, and whether an
//     embedded frame asked); it proposes the suggested name made safe, in the user's
//     download directory; replacing an existing file takes the dialog's own confirmation;
//   - cancelling the dialog cancels the download; nothing is written; and until the user
//     acts in the window again, that view's downloads are dropped (one line on standard
//     error says so), so a page cannot bring the dialog back the moment it closes;
//   - one dialog at a time (per web context; the shipped window has the only one): a
//     download that starts while one is open is cancelled, so a page cannot bury the user
//     in dialogs;
//   - the engine writes into a private folder beside the chosen file, and only a finished
//     download is moved into place; a failed or cancelled one leaves nothing behind and
//     never touches the file that was there before. The folder goes when the download ends
//     in any way, when the program exits, and, after a kill, at the next start.
//
// A download the user chose a place for ends with a notice in the window (saved, or why
// not: download_notice.hpp); every outcome is also one line on standard error
// ("TALVO Wallet: download ...").
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "desktop/download_gate.hpp"
#include "host/gobject_ptr.hpp"
#include "host/webview/download_notice.hpp"

namespace talvo::host {

// A view's side of its downloads: the user's input in it, which frame a download comes from,
// the notices. One per view, held by the view's owner (view_owner.hpp). Main thread.
class ViewDownloads {
 public:
  void user_acted() { gate_.user_input(); }
  // "decide-policy", only looking (the engine's decision stands): the address of a response
  // the engine may be about to download, and whether it is a frame's document.
  void response_seen(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  // Whether the engine said `uri` is a frame's document rather than the page's; false when
  // it did not say (a download the page started from its own script or link).
  bool from_embedded_frame(const std::string& uri) const;
  void notify(WebKitWebView* view, const DownloadNotice& notice) { notices_.show(view, notice); }
  // The view is going; its downloads go on (they are the web context's), without notices.
  void end() { notices_.end(); }

 private:
  friend class Downloads;  // the gate

  desktop::DownloadGate gate_;
  std::deque<std::pair<std::string, bool>> recent_;  // the latest responses, oldest first
  DownloadNotices notices_;
};

// The view side of `view`, or null (a view without an owner, or none).
ViewDownloads* view_downloads_of(WebKitWebView* view);

// Every download of one web context, owned by its entry (web_context.hpp). Main thread.
class Downloads {
 public:
  // Follows the context's downloads. With a data directory, the staging folders in use are
  // recorded under it, and those a killed run left behind are removed now.
  Downloads(WebKitWebContext* context, const std::optional<std::string>& data_directory);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;
  ~Downloads() { end(); }

  // The program's end: the staging folders in use go, whatever their downloads are doing.
  void end();

  struct Download;  // one download's way from the dialog to its file (downloads.cpp)

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);
  static void on_response(GtkNativeDialog* dialog, gint response, gpointer download);

  void open_dialog(WebKitDownload* download, Download& state, const char* suggested);
  void close_dialog();
  bool stage(WebKitDownload* download, Download& state, const std::string& chosen);
  void record_staging(Download& state);
  void remove_staging(Download& state);

  std::string record_folder_;  // "" without a data directory
  unsigned next_record_ = 0;
  std::map<std::string, std::string> live_staging_;  // folder -> its record
  // The dialog on screen, if any, and the download it belongs to. One at a time.
  GObjectPtr<GtkFileChooserNative> dialog_;
  WebKitDownload* dialog_download_ = nullptr;
};

}  // namespace talvo::host
