#pragma once
// Downloads ask the user. Left to the engine, any page (also a third-party frame, without a
// click) writes files of its naming into the download directory without a word, and a name
// that is already taken cost the user that file. Here every download of a web context opens
// a save dialog first:
//
//   - the dialog proposes the suggested name made safe, in the user's download directory;
//     replacing an existing file takes the dialog's own confirmation;
//   - cancelling the dialog cancels the download; nothing is written;
//   - one dialog at a time: a download that starts while one is open is cancelled, so a
//     page cannot bury the user in dialogs;
//   - the engine writes into a private folder beside the chosen file, and only a finished
//     download is moved into place; a failed or cancelled one leaves nothing behind and
//     never touches the file that was there before.
//
// Each outcome is one line on standard error ("TALVO Wallet: download ...").
#include <webkit2/webkit2.h>

namespace talvo::host {

// Once per web context (main thread).
void connect_downloads(WebKitWebContext* context);

}  // namespace talvo::host
