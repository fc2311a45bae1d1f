#include "host/webview/page_recovery.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <glib/gi18n-lib.h>

#include "desktop/page_recovery_rule.hpp"
#include "desktop/stopped_page.hpp"
#include "host/gobject_ptr.hpp"
#include "host/process/text_domain.hpp"

namespace talvo::host {
namespace {

constexpr const char* kRecoveryKey = "talvo-page-recovery";
// The stopped page is loaded as HTML without a base address: its document has a unique
// origin, so it reaches no site data, and the bridge sees it as the remote page it is.
constexpr std::string_view kStoppedPageAddress = "about:blank";

struct Recovery {
  desktop::PageRecoveryRule rule;
  std::string wallet_address;
  bool load_after_own_end = false;  // the program ended a hung page: load it again
};

Recovery* recovery_of(WebKitWebView* view) {
  return static_cast<Recovery*>(g_object_get_data(G_OBJECT(view), kRecoveryKey));
}

desktop::PageEndReason reason_of(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return desktop::PageEndReason::RequestedByProgram;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return desktop::PageEndReason::ExceededMemoryLimit;
    case WEBKIT_WEB_PROCESS_CRASHED: break;
  }
  return desktop::PageEndReason::Crashed;
}

// What the load of an action needs, taken at the end: the address is the one the view was
// showing then. It is read there and not later: the engine clears it once its clients have
// heard of the end, and the wallet's first address stood in for the page the user had
// reached (by a link, history.pushState or a hash change).
struct PendingLoad {
  PendingLoad(WebKitWebView* v, desktop::PageEndAction a, const gchar* shown)
      : action(a), uri(shown ? shown : "") {
    g_weak_ref_init(&view, v);
  }
  ~PendingLoad() { g_weak_ref_clear(&view); }
  PendingLoad(const PendingLoad&) = delete;
  PendingLoad& operator=(const PendingLoad&) = delete;
  GWeakRef view;
  desktop::PageEndAction action;
  std::string uri;
};

desktop::StoppedPageTexts stopped_page_texts() {
  return {text_language(), _("The page stopped unexpectedly"),
          _("The wallet page ended several times in a short while, so it was not loaded again by itself."),
          _("Load the wallet again")};
}

gboolean run_pending_load(gpointer data) {
  std::unique_ptr<PendingLoad> pending(static_cast<PendingLoad*>(data));
  auto held = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&pending->view)));
  WebKitWebView* view = held.get();
  Recovery* r = view ? recovery_of(view) : nullptr;
  if (r && !gtk_widget_in_destruction(GTK_WIDGET(view))) {
    if (pending->action == desktop::PageEndAction::ShowStopped) {
      const std::string page = desktop::render_stopped_page(r->wallet_address, stopped_page_texts());
      webkit_web_view_load_html(view, page.c_str(), nullptr);
    } else {
      // A fresh request for the address, not a reload of the history entry: a reload would
      // send a form's POST body again without anyone asking for it.
      const std::string& uri = pending->uri.empty() ? r->wallet_address : pending->uri;
      webkit_web_view_load_uri(view, uri.c_str());
    }
  }
  return G_SOURCE_REMOVE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  Recovery* r = recovery_of(view);
  if (!r) return;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && r->load_after_own_end) {
    r->load_after_own_end = false;  // past the rule: not a crash
    g_idle_add(run_pending_load, new PendingLoad(view, desktop::PageEndAction::Reload, webkit_web_view_get_uri(view)));
    return;
  }
  const auto end = reason_of(reason);
  const auto action = r->rule.on_page_end(end);
  // One line a person can find afterwards when the page came back (or did not).
  if (end != desktop::PageEndReason::RequestedByProgram)
    std::fprintf(stderr, "TALVO Wallet: the page's process %s\n",
                 end == desktop::PageEndReason::ExceededMemoryLimit ? "exceeded its memory limit" : "crashed");
  if (action == desktop::PageEndAction::Nothing) return;
  // The engine is still telling its clients about the end; load once it is done.
  g_idle_add(run_pending_load, new PendingLoad(view, action, webkit_web_view_get_uri(view)));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  Recovery* r = recovery_of(view);
  if (!r) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  r->rule.on_document(uri && std::string_view(uri) == kStoppedPageAddress);
}

// Keys, clicks, scrolls and touches the window delivers to the view: someone is using the page.
// Pages cannot make these (their synthetic DOM events are not the window's), and pointer
// motion does not count, as the pointer resting over a reloading view is no one acting.
gboolean on_input(GtkWidget* widget, GdkEvent* event, gpointer) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
      if (Recovery* r = recovery_of(WEBKIT_WEB_VIEW(widget))) r->rule.on_user_input();
      break;
    default: break;
  }
  return FALSE;
}

}  // namespace

void end_page_and_load_again(WebKitWebView* view) {
  Recovery* r = recovery_of(view);
  if (!r) return;
  r->load_after_own_end = true;
  webkit_web_view_terminate_web_process(view);
}

void connect_page_recovery(WebKitWebView* view, std::string wallet_address) {
  auto* recovery = new Recovery{{}, std::move(wallet_address)};
  g_object_set_data_full(G_OBJECT(view), kRecoveryKey, recovery, [](gpointer p) { delete static_cast<Recovery*>(p); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  // "event" comes before the specific signals, so input that another handler consumes (the
  // side buttons) counts too.
  g_signal_connect(view, "event", G_CALLBACK(on_input), nullptr);
}

}  // namespace talvo::host
