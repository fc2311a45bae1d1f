#pragma once
// Links to other applications: a navigation (of any frame, or a new-window request) to an
// address the engine cannot show is stopped, so the wallet stays where it is. When the user's
// own click started it, a small dialog asks whether to open the link with another application
// (naming the scheme and the address, shortened); yes hands it to the desktop: the OpenURI
// portal where there is one, else GTK's default handler. Without a user gesture, or for a
// file: address, nothing opens and nothing asks. One dialog at a time: a link while one is
// open is dropped. The decision itself is desktop/external_link.hpp.
#include <webkit2/webkit2.h>

#include <string>

#include "host/window/widget_ref.hpp"

namespace talvo::host {

// One per view, held by the view's owner (view_owner.hpp). Main thread.
class ExternalLinks {
 public:
  // "decide-policy" for navigations and new-window requests; true when this took the
  // decision (the navigation is stopped), false to leave it to the engine.
  bool decide(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

 private:
  void ask_to_open(WebKitWebView* view, const std::string& uri);

  WidgetRef question_;  // the dialog asking now, if any
};

}  // namespace talvo::host
