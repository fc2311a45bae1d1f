#include "host/window/loading_indicator.hpp"

#include <string>

#include "host/window/window_overlay.hpp"

namespace talvo::host {
namespace {

constexpr const char* kIndicatorKey = "talvo-loading-indicator";
constexpr double kNameScale = 1.6;

struct Indicator {
  GtkWidget* widget = nullptr;  // owned by the overlay; null once gone
  guint timer = 0;
};

Indicator* indicator_of(WebKitWebView* view) {
  return static_cast<Indicator*>(g_object_get_data(G_OBJECT(view), kIndicatorKey));
}

// Done for good: the widget goes, the handlers see nothing more to do.
void finish(WebKitWebView* view) {
  Indicator* ind = indicator_of(view);
  if (!ind) return;
  if (ind->timer) g_source_remove(ind->timer);
  ind->timer = 0;
  if (ind->widget) gtk_widget_destroy(ind->widget);
  ind->widget = nullptr;
}

gboolean show_now(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  Indicator* ind = indicator_of(view);
  if (!ind) return G_SOURCE_REMOVE;
  ind->timer = 0;
  if (ind->widget) show_window_overlay(ind->widget);
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) finish(view);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer) {
  finish(view);
  return FALSE;  // the engine's own error page replaces it
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) { finish(view); }

GtkWidget* build_widget(const char* product_name) {
  // The window's own background (the theme's), so dark themes get no white flash either.
  GtkWidget* backdrop = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(backdrop), GTK_STYLE_CLASS_BACKGROUND);
  GtkWidget* centre = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
  gtk_widget_set_halign(centre, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(centre, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(centre, TRUE);
  GtkWidget* name = gtk_label_new(product_name);
  gtk_style_context_add_class(gtk_widget_get_style_context(name), GTK_STYLE_CLASS_DIM_LABEL);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_scale_new(kNameScale));
  gtk_label_set_attributes(GTK_LABEL(name), attrs);
  pango_attr_list_unref(attrs);
  GtkWidget* spinner = gtk_spinner_new();
  gtk_widget_set_size_request(spinner, 32, 32);
  gtk_spinner_start(GTK_SPINNER(spinner));
  gtk_box_pack_start(GTK_BOX(centre), name, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(centre), spinner, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(backdrop), centre, TRUE, TRUE, 0);
  return backdrop;
}

}  // namespace

void show_loading_indicator_until_first_page(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const char* title = GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
  GtkWidget* widget = build_widget(title ? title : "");
  if (!add_window_overlay(GTK_WIDGET(view), widget, GTK_ALIGN_FILL, GTK_ALIGN_FILL)) {
    gtk_widget_destroy(widget);
    return;
  }
  // Input goes on to the view beneath, as if the indicator were not there.
  gtk_overlay_set_overlay_pass_through(window_overlay_of(GTK_WIDGET(view)), widget, TRUE);
  auto* ind = new Indicator{widget, 0};
  g_object_set_data_full(G_OBJECT(view), kIndicatorKey, ind, [](gpointer p) {
    auto* i = static_cast<Indicator*>(p);
    if (i->timer) g_source_remove(i->timer);
    if (i->widget) {  // the view went first (a page closed it); its indicator goes with it
      g_signal_handlers_disconnect_by_data(i->widget, i);
      gtk_widget_destroy(i->widget);
    }
    delete i;
  });
  // The overlay goes with the window; so does the widget, and then the pointer must not dangle.
  g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
    static_cast<Indicator*>(p)->widget = nullptr;
  }), ind);
  ind->timer = g_timeout_add(static_cast<guint>(kLoadingIndicatorDelay.count()), show_now, view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
}

}  // namespace talvo::host
