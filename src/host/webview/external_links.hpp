#pragma once
// Links that leave the program. A navigation (of any frame) to an address the engine cannot
// show is stopped, so the wallet stays where it is; a request for a new window creates none.
// When the user's own click or key asked for it, a small dialog asks whether to open the link
// with another application or, for a web address in a new window, in the user's web browser;
// yes hands it to the desktop: the OpenURI portal where there is one, else GTK's default
// handler. Without the user's input, or for a file: address, nothing opens and nothing asks.
// One question at a time: a link while one is open is dropped.
//
// The question cannot be clicked through: its buttons answer nothing until it has had the
// focus for a second (Escape and Return before then cancel, Tab and the arrows move the
// focus, a key held down since before answers nothing). It names who asks: the page, or an
// embedded frame and its origin, as the program's own script in each frame reports where the
// user's input went (bridge/scripts/frame_activation.js); a frame whose sandbox allows
// neither popups nor top navigation gets no question (the engine itself keeps such a frame
// from asking for a new window). The decisions are desktop/external_link.hpp.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/external_link.hpp"
#include "host/window/widget_ref.hpp"

namespace talvo::host {

// One per view, held by the view's owner (view_owner.hpp). Main thread.
class ExternalLinks {
 public:
  // The script message of the frames' reports, registered in a world of the program's own.
  static constexpr const char* kFrameReportHandler = "talvoFrameActivation";

  // Adds the frames' script to the view's content manager and registers its message handler.
  explicit ExternalLinks(WebKitWebView* view);

  // "decide-policy" for navigations and new-window requests; true when this took the
  // decision (the navigation is stopped), false to leave it to the engine.
  bool decide(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  // "create": never a window of the program's; the user's own request may be asked about.
  void new_window_requested(WebKitWebView* view, WebKitNavigationAction* action);
  // "context-menu": the engine's "Open Link in New Window" asks as a clicked link does.
  void context_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit);
  // The frames' script message: where the user's latest input went.
  void frame_reported(JSCValue* value);

  // Asks about a new window to `uri` for the frame of the latest report (also from the menu).
  void ask_for_new_window(WebKitWebView* view, const std::string& uri);
  // Asks about a navigation to `uri` once the top document has said where the focus is.
  void ask_for_navigation(WebKitWebView* view, const std::string& uri, const desktop::LinkAsker& asker);

 private:
  enum class Target { OtherApplication, Browser };
  void ask_to_open(WebKitWebView* view, const std::string& uri, Target target, const desktop::LinkAsker& asker);
  std::optional<desktop::FrameReport> latest_report(std::int64_t max_age) const;

  WidgetRef question_;  // the dialog asking now, if any
  std::optional<desktop::FrameReport> report_;
  std::int64_t reported_at_ = 0;  // monotonic microseconds
};

}  // namespace talvo::host
