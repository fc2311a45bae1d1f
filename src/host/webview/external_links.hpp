#pragma once
// Links to other applications: a navigation (of any frame, or a new-window request) to an
// address the engine cannot show is stopped, so the wallet stays where it is. When the user's
// own click started it, a small dialog asks whether to open the link with another application
// (naming the scheme and the address, shortened); yes hands it to the desktop: the OpenURI
// portal where there is one, else GTK's default handler. Without a user gesture, or for a
// file: address, nothing opens and nothing asks. One dialog at a time: a link while one is
// open is dropped. The decision itself is desktop/external_link.hpp.
#include <webkit2/webkit2.h>

namespace talvo::host {

// Main thread; lives as long as the view.
void connect_external_links(WebKitWebView* view);

}  // namespace talvo::host
