#pragma once
// Brings the page back when the web view's page process (or the network process, which every
// page's traffic and Blobs go through) ends by a crash or by exceeding its memory limit: the page the view was showing is loaded again (the engine starts a new
// process for it, the bridge scripts come with every new document, site data stays in the
// data directory). A page that keeps ending while no one uses the window gets the program's
// own "stopped" page instead (see desktop/page_recovery_rule.hpp), whose button loads
// `wallet_address`. An end the program asked for itself is left alone.
//
// Load failures are not this file's business: they keep the engine's own error page.
#include <webkit2/webkit2.h>

#include <string>

#include "desktop/page_recovery_rule.hpp"

namespace talvo::host {

// One per view, held by the view's owner (view_owner.hpp), which passes it the engine's
// reports and the user's input. Main thread.
class PageRecovery {
 public:
  PageRecovery(WebKitWebView* view, std::string wallet_address);
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;
  ~PageRecovery();

  void document_committed();
  void process_ended(WebKitWebProcessTerminationReason reason);
  // The network process ended (network_process.hpp): what it held for the page is gone, so the
  // page is loaded again, and the end counts as one of the page's own, so that a page that
  // keeps filling that process stops being reloaded as one that keeps filling its own does.
  void network_process_ended(bool exceeded_limit);
  void user_acted() { rule_.on_user_input(); }

  // Ends the view's page process (a hung page) and loads the page it showed again. The end is
  // the program's own, so it does not count towards the crashes that stop the reloading.
  void end_page_and_load_again();

  // The view is going: a load still waiting is dropped.
  void end();

 private:
  static gboolean run_pending_load(gpointer self);
  void load_later(desktop::PageEndAction action);

  WebKitWebView* view_;  // the owner is the view's: it never outlives it
  std::string wallet_address_;
  desktop::PageRecoveryRule rule_;
  bool load_after_own_end_ = false;  // the program ended a hung page: load it again
  // What the waiting load does, taken at the end: the address is the one the view was
  // showing then. It is read there and not later: the engine clears it once its clients
  // have heard of the end, and the wallet's first address stood in for the page the user
  // had reached (by a link, history.pushState or a hash change).
  guint pending_ = 0;
  desktop::PageEndAction pending_action_ = desktop::PageEndAction::Nothing;
  std::string pending_uri_;
};

}  // namespace talvo::host
