#include "host/webview/page_recovery.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>

#include <glib/gi18n-lib.h>

#include "desktop/stopped_page.hpp"
#include "host/process/text_domain.hpp"
#include "host/webview/network_process.hpp"

namespace talvo::host {
namespace {

// The stopped page is loaded as HTML without a base address: its document has a unique
// origin, so it reaches no site data, and the bridge sees it as the remote page it is.
constexpr std::string_view kStoppedPageAddress = "about:blank";

desktop::PageEndReason reason_of(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return desktop::PageEndReason::RequestedByProgram;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return desktop::PageEndReason::ExceededMemoryLimit;
    case WEBKIT_WEB_PROCESS_CRASHED: break;
  }
  return desktop::PageEndReason::Crashed;
}

desktop::StoppedPageTexts stopped_page_texts() {
  return {text_language(), _("The page stopped unexpectedly"),
          _("The wallet page ended several times in a short while, so it was not loaded again by itself."),
          _("Load the wallet again")};
}

// Every view's recovery, for an end that is not one view's own (the network process's).
std::unordered_set<PageRecovery*>& recoveries() {
  static auto* all = new std::unordered_set<PageRecovery*>();
  return *all;
}

}  // namespace

PageRecovery::PageRecovery(WebKitWebView* view, std::string wallet_address)
    : view_(view), wallet_address_(std::move(wallet_address)) {
  recoveries().insert(this);
  watch_network_processes([](bool exceeded_limit) {
    for (PageRecovery* r : recoveries()) r->network_process_ended(exceeded_limit);
  });
}

PageRecovery::~PageRecovery() {
  recoveries().erase(this);
  end();
}

gboolean PageRecovery::run_pending_load(gpointer self) {
  auto* r = static_cast<PageRecovery*>(self);
  r->pending_ = 0;
  if (gtk_widget_in_destruction(GTK_WIDGET(r->view_))) return G_SOURCE_REMOVE;
  if (r->pending_action_ == desktop::PageEndAction::ShowStopped) {
    const std::string page = desktop::render_stopped_page(r->wallet_address_, stopped_page_texts());
    webkit_web_view_load_html(r->view_, page.c_str(), nullptr);
  } else {
    // A fresh request for the address, not a reload of the history entry: a reload would
    // send a form's POST body again without anyone asking for it.
    const std::string& uri = r->pending_uri_.empty() ? r->wallet_address_ : r->pending_uri_;
    webkit_web_view_load_uri(r->view_, uri.c_str());
  }
  return G_SOURCE_REMOVE;
}

void PageRecovery::load_later(desktop::PageEndAction action) {
  // The engine is still telling its clients about the end; load once it is done.
  const gchar* shown = webkit_web_view_get_uri(view_);
  pending_action_ = action;
  pending_uri_ = shown ? shown : "";
  if (!pending_) pending_ = g_idle_add(run_pending_load, this);
}

void PageRecovery::process_ended(WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && load_after_own_end_) {
    load_after_own_end_ = false;  // past the rule: not a crash
    load_later(desktop::PageEndAction::Reload);
    return;
  }
  const auto end = reason_of(reason);
  const auto action = rule_.on_page_end(end);
  // One line a person can find afterwards when the page came back (or did not).
  if (end != desktop::PageEndReason::RequestedByProgram)
    std::fprintf(stderr, "TALVO Wallet: the page's process %s\n",
                 end == desktop::PageEndReason::ExceededMemoryLimit ? "exceeded its memory limit" : "crashed");
  if (action == desktop::PageEndAction::Nothing) return;
  load_later(action);
}

void PageRecovery::network_process_ended(bool exceeded_limit) {
  const auto action = rule_.on_page_end(exceeded_limit ? desktop::PageEndReason::ExceededMemoryLimit
                                                       : desktop::PageEndReason::Crashed);
  if (action != desktop::PageEndAction::Nothing) load_later(action);
}

void PageRecovery::document_committed() {
  const gchar* uri = webkit_web_view_get_uri(view_);
  rule_.on_document(uri && std::string_view(uri) == kStoppedPageAddress);
}

void PageRecovery::end_page_and_load_again() {
  load_after_own_end_ = true;
  webkit_web_view_terminate_web_process(view_);
}

void PageRecovery::end() {
  if (pending_) g_source_remove(pending_);
  pending_ = 0;
}

}  // namespace talvo::host
