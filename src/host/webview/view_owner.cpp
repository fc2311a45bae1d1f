/*
 * Ties one web view's GTK and WebKit signals to one heap object that is stored on the view under a
 * string key. attach() builds the object, stores it, then connects the signals; the static
 * handlers turn their gpointer back into the owner and pass the report to the feature members. Two
 * flags steer this: committed_ decides whether a script runs now or waits, and ended_ makes most
 * handlers ignore reports once the view is being destroyed. The object outlives its own end():
 * "destroy" stops the features, finalization frees the memory.
 */
#include "host/webview/view_owner.hpp"

#include <utility>

namespace talvo::host {
namespace {

// attach() stores under this key and of() looks it up, so both must use the same text.
constexpr const char* kOwnerKey = "talvo-view-owner";

// The engine gives null while no address is known, and a std::string must not be built from null.
std::string current_uri(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// Fire and forget: with no callback given, neither the script's result nor an error in it comes
// back to the program.
void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// A double click still counts: GDK sends a plain GDK_BUTTON_PRESS for each press before the
// GDK_2BUTTON_PRESS that falls to the default here.
bool is_user_act(GdkEventType type) {
  switch (type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN: return true;
    default: return false;
  }
}

// A navigation of the page itself that the user's gesture led to (a click on a link, a history
// step from a key the page took).
bool is_user_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // This test has to come before the cast below, since a response decision is another class. It
  // also leaves out new-window requests, which do not load anything in this view.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return action && webkit_navigation_action_is_user_gesture(action);
}

}  // namespace

// Members are built in the header's order, not in the order written here. The callbacks may
// capture `this` because the owner is never copied or moved, and loading_ is declared before the
// two members whose callbacks use it.
ViewOwner::ViewOwner(WebKitWebView* view, Params params)
    : view_(view),
      handlers_(std::move(params.handlers)),
      recovery_(view, std::move(params.first_address)),
      hung_page_([this] {
        // The user's choice is noted first: ending the process leads back into
        // on_process_terminated, where recovery queues the new load.
        loading_.user_asked();
        recovery_.end_page_and_load_again();
      }),
      links_(view),
      keys_(view, params.data_directory ? &ZoomMemory::of(*params.data_directory) : nullptr,
            [this] { loading_.user_asked(); }) {
  // Takes the handler from handlers_, as params.handlers has already been moved from.
  if (params.drag_drop) drag_.emplace(handlers_.on_drag);
}

ViewOwner& ViewOwner::attach(WebKitWebView* view, Params params) {
  // Read before params is moved into the constructor on the next line.
  const bool drag_drop = params.drag_drop;
  // Once per view matters: storing a second owner under the same key would delete the first while
  // its signal handlers still point at it.
  auto* owner = new ViewOwner(view, std::move(params));
  // Freed when the view is finalized; its end comes earlier, with the view's "destroy".
  g_object_set_data_full(G_OBJECT(view), kOwnerKey, owner, [](gpointer p) { delete static_cast<ViewOwner*>(p); });
  // Connected only after the owner is complete and stored, because on_frame_report finds it
  // through of().
  owner->connect_signals(drag_drop);
  return *owner;
}

// Still returns the owner between the view's "destroy" and its finalization, so a caller can
// receive one whose features have already ended.
ViewOwner* ViewOwner::of(WebKitWebView* view) {
  return view ? static_cast<ViewOwner*>(g_object_get_data(G_OBJECT(view), kOwnerKey)) : nullptr;
}

ViewDownloads* view_downloads_of(WebKitWebView* view) {
  ViewOwner* owner = ViewOwner::of(view);
  return owner ? &owner->downloads() : nullptr;
}

void ViewOwner::connect_signals(bool drag_drop) {
  GtkWidget* widget = GTK_WIDGET(view_);
  // The view is the owner's only holder and goes last, so every handler may use `this`.
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK | GDK_SCROLL_MASK | GDK_TOUCH_MASK |
                                    kSideButtonEvents);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), this);
  g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(on_progress), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "event", G_CALLBACK(on_event), this);
  // GTK stops this signal at the first handler that returns TRUE, so a key the view itself
  // consumes never arrives here.
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), this);
  // Press and release share one handler; SideButtons tells them apart by the event's type and
  // needs both to know which buttons are held.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
  if (drag_drop) {
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  }
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  // The content manager may outlive the view: the view is its handler's data, with the owner
  // looked up from it.
  const std::string report = std::string("script-message-received::") + ExternalLinks::kFrameReportHandler;
  // GObject drops this connection when the view is finalized, so a manager that lives on never
  // calls in with a dead view.
  g_signal_connect_object(webkit_web_view_get_user_content_manager(view_), report.c_str(),
                          G_CALLBACK(on_frame_report), view_, GConnectFlags(0));
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(on_destroy), this);
}

void ViewOwner::placed_in_window() {
  loading_.place(view_);
  hung_page_.place(view_);
}

// committed_ is never set back, so only scripts given before the very first commit wait. During
// later loads a script runs at once, in whatever document the view has then.
void ViewOwner::evaluate(std::string script) {
  if (!committed_) {
    pending_scripts_.push_back(std::move(script));
    return;
  }
  run_script(view_, script);
}

void ViewOwner::user_acted() {
  recovery_.user_acted();
  downloads_.user_acted();
}

// "destroy" can be emitted more than once, hence the guard. The flag is set before the features
// are stopped, so a report their teardown causes is already ignored by the handlers that check it.
// recovery_.end() removes an idle source that holds a raw pointer into this object.
void ViewOwner::end() {
  if (ended_) return;
  ended_ = true;
  recovery_.end();
  loading_.end();
  hung_page_.end();
  downloads_.end();
  keys_.end();
  drag_.reset();
  pending_scripts_.clear();
}

// -- the signals, each handing its report on in the order of the table in the header

void ViewOwner::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  if (o->ended_) return;
  if (event == WEBKIT_LOAD_STARTED) {
    o->keys_.document_coming(o->view_);
    o->loading_.load_started();
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // The shell hears "started" while committed_ is still false. On the first page, a script it
    // passes to evaluate() from here therefore joins the queue: with A and B waiting and C added
    // now, the loop below runs A, B, C.
    if (o->handlers_.on_page_load) o->handlers_.on_page_load(PageLoadEvent::Started, current_uri(o->view_));
    o->committed_ = true;
    while (!o->pending_scripts_.empty()) {
      // Taken off the queue before it runs, so the loop holds no reference into the deque during
      // the call.
      std::string script = std::move(o->pending_scripts_.front());
      o->pending_scripts_.pop_front();
      run_script(o->view_, script);
    }
    o->recovery_.document_committed();
    o->hung_page_.document_committed();
    // Failed loads and ended processes send load_ended() too, and a load can fail after its
    // commit, so the indicator may hear it twice for one load.
    o->loading_.load_ended();
    o->keys_.document_coming(o->view_);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (o->handlers_.on_page_load) o->handlers_.on_page_load(PageLoadEvent::Finished, current_uri(o->view_));
  }
}

gboolean ViewOwner::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
  static_cast<ViewOwner*>(self)->loading_.load_ended();
  return FALSE;  // the engine's own error page replaces it
}

void ViewOwner::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  if (o->ended_) return;
  // Recovery reads the view's address during this call but leaves the load itself to an idle
  // callback, so the two calls below clear the old page's state before the new load starts.
  o->recovery_.process_ended(reason);
  o->loading_.load_ended();
  o->hung_page_.process_ended();
}

void ViewOwner::on_responsive(GObject*, GParamSpec*, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  if (!o->ended_) o->hung_page_.responsiveness_changed();
}

void ViewOwner::on_progress(GObject*, GParamSpec*, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  if (!o->ended_) o->loading_.progress_changed();
}

gboolean ViewOwner::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  if (o->ended_) return FALSE;
  if (is_user_navigation(decision, type)) o->loading_.user_asked();
  o->downloads_.response_seen(decision, type);
  // TRUE tells the engine the decision is already dealt with; FALSE leaves it to the engine's
  // default. Only external links can claim it, while the two features above just observe.
  return o->links_.decide(o->view_, decision, type) ? TRUE : FALSE;
}

gboolean ViewOwner::on_event(GtkWidget*, GdkEvent* event, gpointer self) {
  if (is_user_act(gdk_event_get_event_type(event))) static_cast<ViewOwner*>(self)->user_acted();
  // Always FALSE, since TRUE would keep the key, button and scroll signals from being emitted at
  // all.
  return FALSE;
}

gboolean ViewOwner::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  return o->keys_.key_pressed(o->view_, event) ? TRUE : FALSE;
}

gboolean ViewOwner::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  // Unlike the key handler, this one runs before the view's own, so TRUE keeps the scroll from the
  // page.
  return o->keys_.scrolled(o->view_, event) ? TRUE : FALSE;
}

gboolean ViewOwner::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  // For button 8 or 9 the answer is TRUE and the view's own handler is skipped; for button 1 it is
  // FALSE and the click goes on to the page.
  return o->side_buttons_.button(o->view_, event) ? TRUE : FALSE;
}

void ViewOwner::on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint,
                             gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  if (o->drag_) o->drag_->data_received(x, y, data);
}

gboolean ViewOwner::on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  // end() empties drag_, so a late drag signal gets FALSE here instead of reaching a feature that
  // is gone.
  return o->drag_ && o->drag_->motion(x, y) ? TRUE : FALSE;
}

gboolean ViewOwner::on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  return o->drag_ && o->drag_->drop(context, x, y, time) ? TRUE : FALSE;
}

void ViewOwner::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  if (o->drag_) o->drag_->leave();
}

GtkWidget* ViewOwner::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  if (!o->ended_) o->links_.new_window_requested(o->view_, action);
  return nullptr;
}

gboolean ViewOwner::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  if (!o->ended_) o->links_.context_menu(o->view_, menu, hit);
  return FALSE;  // the engine shows its menu
}

void ViewOwner::on_frame_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  // The data pointer is the view here, not the owner as in the other handlers.
  ViewOwner* o = of(WEBKIT_WEB_VIEW(view));
  if (o && !o->ended_) o->links_.frame_reported(webkit_javascript_result_get_js_value(result));
}

// Destroying the widget emits "destroy", so a page closing itself takes the same path through
// on_destroy as any other end.
void ViewOwner::on_close(WebKitWebView* view, gpointer) { gtk_widget_destroy(GTK_WIDGET(view)); }

void ViewOwner::on_destroy(GtkWidget*, gpointer self) {
  auto* o = static_cast<ViewOwner*>(self);
  // The features stop before the shell is told, so none of their timers is left when its handler
  // runs. The view pointer is still valid there, as finalization comes later.
  o->end();
  if (o->handlers_.on_destroyed) o->handlers_.on_destroyed(o->view_);
}

}  // namespace talvo::host
