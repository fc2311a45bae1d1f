#pragma once
// The one owner of everything the program does with a web view: it connects each of the
// view's signals once, and hands each report to the features in an order written down here
// and nowhere else. The features keep their own state in it, so all of a view's state goes
// with the view: the owner is the view's object data, and its end (the view's "destroy")
// takes down its timers and the widgets it laid over the page.
//
// Signal                          features, in this order
// "load-changed"                  start: frame keys (the site's kept zoom, before its
//                                 document lays out); loading indicator (a load the user
//                                 asked for: the progress line after a moment).
//                                 commit: the shell's page-load report ("started") and the
//                                 scripts waiting for the first page; page recovery (which
//                                 document this is); hung-page offer (a probe out was the
//                                 document before's); loading indicator (gone); frame
//                                 keys (the kept zoom again, for the address redirects led to).
//                                 finish: the shell's page-load report ("finished")
// "load-failed"                   loading indicator (gone); the engine's error page stays
// "notify::estimated-load-progress"  loading indicator (the progress line's length)
// "web-process-terminated"        page recovery (load again, or the stopped page); loading
//                                 indicator (gone); hung-page offer (withdrawn)
// "notify::is-web-process-responsive"  hung-page offer
// "decide-policy"                 loading indicator (a navigation on the user's gesture is
//                                 one the user asked for); downloads (only look at
//                                 responses); external links
//                                 (stop a navigation to another application, maybe ask)
// "event"                         the user acted (user_acted below)
// "key-press-event" (after the view's own handler, so the page has the key first)
//                                 frame keys (a reload key: the loading indicator hears the
//                                 user asked, before the reload starts)
// "scroll-event"                  frame keys (Ctrl+wheel)
// "button-press/release-event"    side buttons 8 and 9
// "drag-data-received", "drag-motion", "drag-drop", "drag-leave"
//                                 drag and drop, when the window record allows it
// "create"                        external links (a user's request may be asked about; no window)
// "context-menu"                  external links ("Open Link in New Window" asks instead)
// the frames' script message      external links (where the user's input went)
// "close"                         the view is destroyed; the window stays
// "destroy"                       the owner's end, then the shell's own handler
// A request for a new window never creates one: "create" answers none.
//
// The user acted: a key press, a button press, a scroll or a touch the window delivers to the
// view (pages cannot make these; their synthetic DOM events are not the window's, and pointer
// motion does not count, as a pointer resting over a reloading view is no one acting). Page
// recovery forgives the page's earlier ends; downloads may ask again after a refused dialog.
// Seen on "event", before the specific signals, so input another handler consumes (the side
// buttons, the frame keys) counts too.
#include <webkit2/webkit2.h>

#include <deque>
#include <optional>
#include <string>

#include "host/webview/downloads.hpp"
#include "host/webview/drag_drop.hpp"
#include "host/webview/external_links.hpp"
#include "host/webview/frame_keys.hpp"
#include "host/webview/hung_page.hpp"
#include "host/webview/page_recovery.hpp"
#include "host/webview/side_buttons.hpp"
#include "host/webview/web_view.hpp"
#include "host/window/loading_indicator.hpp"

namespace talvo::host {

class ViewOwner {
 public:
  struct Params {
    WebViewHandlers handlers;
    std::string first_address;  // the record's first page: recovery's fallback and button
    bool drag_drop = false;     // the record's switch
    std::optional<std::string> data_directory;  // the view's, where the zoom levels are kept
  };

  // Makes the view's owner and connects the view's signals (main thread, once per view,
  // before its first load). The view owns it.
  static ViewOwner& attach(WebKitWebView* view, Params params);
  // The view's owner, or null for a view without one.
  static ViewOwner* of(WebKitWebView* view);

  // Once the view is in its window: the features that lie over the page take their place.
  void placed_in_window();

  // Runs `script` in the page now, or, before the first page has been committed, at that
  // commit (queued scripts run in the order they were given).
  void evaluate(std::string script);

  const WebViewHandlers& handlers() const { return handlers_; }
  ViewDownloads& downloads() { return downloads_; }
  ExternalLinks& links() { return links_; }

  ViewOwner(const ViewOwner&) = delete;
  ViewOwner& operator=(const ViewOwner&) = delete;

 private:
  ViewOwner(WebKitWebView* view, Params params);
  void connect_signals(bool drag_drop);
  void user_acted();
  void end();

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_responsive(GObject*, GParamSpec*, gpointer self);
  static void on_progress(GObject*, GParamSpec*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_event(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint,
                           gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer self);
  static void on_frame_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view);
  static void on_close(WebKitWebView*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  WebKitWebView* view_;  // owns this
  WebViewHandlers handlers_;
  bool ended_ = false;
  bool committed_ = false;                   // the first page exists
  std::deque<std::string> pending_scripts_;  // asked for before that

  // The features, in the order they hear of things.
  PageRecovery recovery_;
  LoadingIndicator loading_;
  HungPageOffer hung_page_;
  ViewDownloads downloads_;
  ExternalLinks links_;
  FrameKeys keys_;
  SideButtons side_buttons_;
  std::optional<DragDrop> drag_;
};

}  // namespace talvo::host
