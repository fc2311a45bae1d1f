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
//   - one dialog at a time: a download that starts while one is open is cancelled, so a
//     page cannot bury the user in dialogs;
//   - the engine writes into a private folder beside the chosen file, and only a finished
//     download is moved into place; a failed or cancelled one leaves nothing behind and
//     never touches the file that was there before. The folder goes when the download ends
//     in any way, when the program exits, and, after a kill, at the next start.
//
// A download the user chose a place for ends with a notice in the window (saved, or why
// not: download_notice.hpp); every outcome is also one line on standard error
// ("TALVO Wallet: download ...").
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace talvo::host {

// Once per web context (main thread). With a data directory, the staging folders in use
// are recorded under it, and those a killed run left behind are removed now.
void connect_downloads(WebKitWebContext* context, const std::optional<std::string>& data_directory);

// Once per web view: follows the user's input in it and which frame a download comes from.
void watch_downloads(WebKitWebView* view);

}  // namespace talvo::host
