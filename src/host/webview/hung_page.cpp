#include "host/webview/hung_page.hpp"

#include <glib/gi18n-lib.h>

namespace talvo::host {
namespace {

enum Response { kWait = 1, kReload = 2 };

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

}  // namespace

void HungPageOffer::place(WebKitWebView* view) {
  view_ = view;
  GtkWidget* bar = build_bar();
  // The bar is this offer's, and the offer outlives it (OverlayChild): no disconnect needed.
  g_signal_connect(bar, "response", G_CALLBACK(on_response), this);
  bar_.add(GTK_WIDGET(view), bar, GTK_ALIGN_FILL, GTK_ALIGN_START);
}

void HungPageOffer::offer_after(std::chrono::seconds delay) {
  bar_.show_after(delay, [this] { return !webkit_web_view_get_is_web_process_responsive(view_); });
}

void HungPageOffer::responsiveness_changed() {
  if (!view_) return;
  if (webkit_web_view_get_is_web_process_responsive(view_))
    bar_.hide();
  else
    offer_after(kHungPageGrace);
}

void HungPageOffer::on_response(GtkInfoBar*, gint response, gpointer self) {
  auto* offer = static_cast<HungPageOffer*>(self);
  offer->bar_.hide();
  if (response == kReload) {
    if (offer->reload_) offer->reload_();
  } else if (response == kWait) {
    offer->offer_after(kHungPageAskAgain);
  }
}

}  // namespace talvo::host
