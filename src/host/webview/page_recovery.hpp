#pragma once
// Brings the page back when the web view's page process ends by a crash or by exceeding its
// memory limit: the page the view was showing is loaded again (the engine starts a new
// process for it, the bridge scripts come with every new document, site data stays in the
// data directory). A page that keeps ending while no one uses the window gets the program's
// own "stopped" page instead (see desktop/page_recovery_rule.hpp), whose button loads
// `wallet_address`. An end the
// program asked for itself is left alone.
//
// Load failures are not this file's business: they keep the engine's own error page.
#include <webkit2/webkit2.h>

#include <string>

namespace talvo::host {

// Main thread only; the recovery lives as long as the view.
void connect_page_recovery(WebKitWebView* view, std::string wallet_address);

// Ends the view's page process (a hung page) and loads the page it showed again. The end is
// the program's own, so it does not count towards the crashes that stop the reloading.
void end_page_and_load_again(WebKitWebView* view);

}  // namespace talvo::host
