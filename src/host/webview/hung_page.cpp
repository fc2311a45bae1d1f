/*
 * Drives one bar with one timer: a change in the engine's responsive property starts a countdown
 * or withdraws both, and offer_now checks the property again before showing the bar. Offer is the
 * view's data, and the timer and signal handlers share it as a bare pointer, so teardown has to
 * cut those ties before freeing it.
 */
#include "host/webview/hung_page.hpp"

#include <glib/gi18n-lib.h>

#include "host/webview/page_recovery.hpp"
#include "host/window/window_overlay.hpp"

namespace talvo::host {
namespace {

constexpr const char* kOfferKey = "talvo-hung-page-offer";
// GTK's own response ids are negative, so these cannot clash with them. A response that is neither
// just hides the bar.
enum Response { kWait = 1, kReload = 2 };

struct Offer {
  WebKitWebView* view = nullptr;  // the offer is the view's data: it never outlives it
  GtkWidget* bar = nullptr;       // owned by the overlay; null once gone
  guint timer = 0;
};

void stop_timer(Offer& o) {
  if (o.timer) g_source_remove(o.timer);
  o.timer = 0;
}

gboolean offer_now(gpointer data) {
  auto* o = static_cast<Offer*>(data);
  // This source ends on return, so its id must not be left for stop_timer to remove.
  o->timer = 0;
  if (o->bar && !webkit_web_view_get_is_web_process_responsive(o->view)) show_window_overlay(o->bar);
  return G_SOURCE_REMOVE;
}

void offer_after(Offer& o, std::chrono::seconds delay) {
  // Replaces a running countdown; otherwise two would run and only the newer id could be removed.
  stop_timer(o);
  o.timer = g_timeout_add_seconds(static_cast<guint>(delay.count()), offer_now, &o);
}

void withdraw(Offer& o) {
  stop_timer(o);
  if (o.bar) gtk_widget_hide(o.bar);
}

void on_responsive(GObject* obj, GParamSpec*, gpointer data) {
  auto* o = static_cast<Offer*>(data);
  if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(obj)))
    withdraw(*o);
  else
    offer_after(*o, kHungPageGrace);
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  withdraw(*static_cast<Offer*>(data));
}

void on_response(GtkInfoBar*, gint response, gpointer data) {
  auto* o = static_cast<Offer*>(data);
  // Clears the bar and any countdown first; after Wait, a fresh one of kHungPageAskAgain, 10
  // seconds, begins.
  withdraw(*o);
  if (response == kReload)
    end_page_and_load_again(o->view);
  else if (response == kWait)
    offer_after(*o, kHungPageAskAgain);
}

GtkWidget* build_bar(Offer& o) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  GtkWidget* text = gtk_label_new(_("The page is not responding"));
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("_Wait"), kWait);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("_Reload"), kReload);
  g_signal_connect(bar, "response", G_CALLBACK(on_response), &o);
  g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) { static_cast<Offer*>(p)->bar = nullptr; }), &o);
  return bar;
}

}  // namespace

void connect_hung_page_offer(WebKitWebView* view) {
  auto* o = new Offer{view, nullptr, 0};
  GtkWidget* bar = build_bar(*o);
  if (!add_window_overlay(GTK_WIDGET(view), bar, GTK_ALIGN_FILL, GTK_ALIGN_START)) {
    // The bar goes before the Offer, because its destroy handler writes to it.
    gtk_widget_destroy(bar);
    delete o;
    return;
  }
  o->bar = bar;
  g_object_set_data_full(G_OBJECT(view), kOfferKey, o, [](gpointer p) {
    auto* offer = static_cast<Offer*>(p);
    stop_timer(*offer);
    if (offer->bar) {  // the view went first; its bar goes with it
      // Disconnected first, so nothing the bar still emits can reach the Offer once it is deleted.
      g_signal_handlers_disconnect_by_data(offer->bar, offer);
      gtk_widget_destroy(offer->bar);
    }
    delete offer;
  });
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), o);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), o);
}

}  // namespace talvo::host
