#include "host/webview/hung_page.hpp"

#include <glib/gi18n-lib.h>

#include <algorithm>

namespace talvo::host {
namespace {

// GTK's own response ids are negative, so these cannot clash with them. A response that is neither
// just hides the bar.
enum Response { kWait = 1, kReload = 2 };

// The probe runs in a world of its own: the page can neither see it nor answer for it; it
// runs on the page's main thread all the same, which is what it asks after.
constexpr const char* kProbeWorld = "talvo-answer-probe";
constexpr const char* kProbeScript = "0";

using Clock = std::chrono::steady_clock;

GtkWidget* build_bar() {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  GtkWidget* text = gtk_label_new(_("The page is not responding"));
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("_Wait"), kWait);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("_Reload"), kReload);
  return bar;
}

// A dialog stands over the window: one of the program's (the link question, the save and
// print dialogs, each transient for the window), or one of the page's (alert, confirm, prompt,
// leaving the page), which the engine lays inside the view while the page's thread waits for
// it.
bool dialog_up(GtkWindow* window, WebKitWebView* view) {
  bool up = false;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !up; l = l->next) {
    auto* other = GTK_WINDOW(l->data);
    up = other != window && gtk_widget_get_visible(GTK_WIDGET(other)) && gtk_window_get_transient_for(other) == window;
  }
  g_list_free(all);
  if (!up) {
    gtk_container_forall(GTK_CONTAINER(view), [](GtkWidget* child, gpointer found) {
      if (gtk_widget_get_visible(child)) *static_cast<bool*>(found) = true;
    }, &up);
  }
  return up;
}

}  // namespace

// What a probe's answer needs: the offer, while it still waits for this probe.
struct HungPageOffer::Probe {
  std::weak_ptr<HungPageOffer*> offer;
};

void HungPageOffer::place(WebKitWebView* view) {
  view_ = view;
  GtkWidget* bar = build_bar();
  // The bar is this offer's, and the offer outlives it (OverlayChild): no disconnect needed.
  g_signal_connect(bar, "response", G_CALLBACK(on_response), this);
  bar_.add(GTK_WIDGET(view), bar, GTK_ALIGN_FILL, GTK_ALIGN_START);
  look_at(Clock::now() + desktop::kProbeEvery);
}

bool HungPageOffer::watching() const {
  GtkWidget* widget = GTK_WIDGET(view_);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top) || !gtk_widget_get_mapped(widget)) return false;
  GdkWindow* surface = gtk_widget_get_window(top);
  if (!surface || (gdk_window_get_state(surface) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)))
    return false;
  return !dialog_up(GTK_WINDOW(top), view_);
}

void HungPageOffer::look_at(desktop::PageAnswerWatch::Time when) {
  if (look_timer_) g_source_remove(look_timer_);
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
  look_timer_ = g_timeout_add(static_cast<guint>(std::max<long long>(wait.count(), 1)), on_look, this);
}

gboolean HungPageOffer::on_look(gpointer self) {
  auto* offer = static_cast<HungPageOffer*>(self);
  offer->look_timer_ = 0;
  offer->look();
  return G_SOURCE_REMOVE;
}

void HungPageOffer::look() {
  if (!view_) return;
  const auto step = watch_.look(Clock::now(), watching());
  if (step.send_probe) send_probe();
  if (step.offer && bar_ && !gtk_widget_get_visible(bar_.widget())) bar_.show();
  look_at(step.next_look);
}

void HungPageOffer::send_probe() {
  // A new token for each probe: the answer of one sent before a new page counts for nothing.
  token_ = std::make_shared<HungPageOffer*>(this);
  if (!probe_cancel_) probe_cancel_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  webkit_web_view_evaluate_javascript(view_, kProbeScript, -1, kProbeWorld, nullptr, probe_cancel_.get(),
                                      on_probe_answer, new Probe{token_});
}

void HungPageOffer::on_probe_answer(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // An error is an answer too: the page was not stuck in it (a new page, no page yet).
  if (auto token = probe->offer.lock()) (*token)->probe_answered();
}

void HungPageOffer::probe_answered() {
  token_.reset();
  watch_.answered(Clock::now());
  if (webkit_web_view_get_is_web_process_responsive(view_)) bar_.hide();
}

void HungPageOffer::offer_after(std::chrono::seconds delay) {
  bar_.show_after(delay, [this] { return !webkit_web_view_get_is_web_process_responsive(view_); });
}

void HungPageOffer::responsiveness_changed() {
  if (!view_) return;
  if (!webkit_web_view_get_is_web_process_responsive(view_)) {
    offer_after(kHungPageGrace);
  } else if (!watch_.not_answering()) {
    bar_.hide();
  }
}

void HungPageOffer::document_committed() {
  if (!view_) return;
  token_.reset();
  watch_.page_replaced(Clock::now());
  if (webkit_web_view_get_is_web_process_responsive(view_)) bar_.hide();
}

void HungPageOffer::process_ended() {
  token_.reset();
  watch_.page_replaced(Clock::now());
  bar_.hide();
}

void HungPageOffer::end() {
  if (look_timer_) g_source_remove(look_timer_);
  look_timer_ = 0;
  token_.reset();
  if (probe_cancel_) g_cancellable_cancel(probe_cancel_.get());
  bar_.destroy();
  view_ = nullptr;
}

void HungPageOffer::on_response(GtkInfoBar*, gint response, gpointer self) {
  auto* offer = static_cast<HungPageOffer*>(self);
  offer->bar_.hide();
  if (response == kReload) {
    if (offer->reload_) offer->reload_();
  } else if (response == kWait) {
    offer->watch_.user_waits(Clock::now());
    offer->offer_after(kHungPageAskAgain);
  }
}

}  // namespace talvo::host
