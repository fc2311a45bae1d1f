#pragma once
// A page stuck in a loop: a bar over the top of the view offers "The page is not responding"
// with Wait and Reload. Two things raise it: the engine reporting the page process
// unresponsive for kHungPageGrace (input the page leaves waiting), and the page's main thread
// leaving a trivial script of ours unanswered (desktop/page_answer_watch.hpp: a probe every
// few seconds while the window is shown and no dialog is up, about 5 s without an answer),
// which catches a page that loops while the user only clicks. Reload ends the page process
// and the page recovery loads the page again (page_recovery.hpp; that end does not count as a
// crash). Wait hides the bar; should the page still hang a while later, it comes back. The
// bar goes by itself the moment the page answers again.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>

#include "desktop/page_answer_watch.hpp"
#include "host/gobject_ptr.hpp"
#include "host/window/window_overlay.hpp"

namespace talvo::host {

inline constexpr std::chrono::seconds kHungPageGrace{2};
inline constexpr std::chrono::seconds kHungPageAskAgain{10};

// One per view, held by the view's owner (view_owner.hpp), which passes it the engine's
// reports. Main thread.
class HungPageOffer {
 public:
  // `reload` ends the page and loads it again (the owner's page recovery).
  explicit HungPageOffer(std::function<void()> reload) : reload_(std::move(reload)) {}
  ~HungPageOffer() { end(); }
  HungPageOffer(const HungPageOffer&) = delete;
  HungPageOffer& operator=(const HungPageOffer&) = delete;

  // Once the view is in its window: the bar is laid over it and the probing starts.
  void place(WebKitWebView* view);
  // The engine's "is-web-process-responsive" changed.
  void responsiveness_changed();
  // A new document committed: a probe out was the one before's.
  void document_committed();
  // The page process ended: whatever comes next is a new page.
  void process_ended();
  // The view is going: the bar and the probing go with it.
  void end();

 private:
  struct Probe;
  static void on_response(GtkInfoBar*, gint response, gpointer self);
  static gboolean on_look(gpointer self);
  static void on_probe_answer(GObject* view, GAsyncResult* result, gpointer probe);
  void offer_after(std::chrono::seconds delay);
  void look();
  void look_at(desktop::PageAnswerWatch::Time when);
  void send_probe();
  void probe_answered();
  bool still_hung() const;
  bool watching() const;

  std::function<void()> reload_;
  WebKitWebView* view_ = nullptr;  // the owner is the view's: it never outlives it
  OverlayChild bar_;
  desktop::PageAnswerWatch watch_;
  guint look_timer_ = 0;
  // The probe out: its answer finds this offer only while the token lives.
  std::shared_ptr<HungPageOffer*> token_;
  GObjectPtr<GCancellable> probe_cancel_;
};

}  // namespace talvo::host
