#include "host/window/loading_indicator.hpp"

#include <string>

namespace talvo::host {
namespace {

constexpr double kNameScale = 1.6;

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
  g_autoptr(PangoAttrList) attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_scale_new(kNameScale));
  gtk_label_set_attributes(GTK_LABEL(name), attrs);
  GtkWidget* spinner = gtk_spinner_new();
  gtk_widget_set_size_request(spinner, 32, 32);
  gtk_spinner_start(GTK_SPINNER(spinner));
  gtk_box_pack_start(GTK_BOX(centre), name, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(centre), spinner, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(backdrop), centre, TRUE, TRUE, 0);
  return backdrop;
}

}  // namespace

void LoadingIndicator::place(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const char* title = GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
  // Input goes on to the view beneath, as if the indicator were not there.
  if (!widget_.add(GTK_WIDGET(view), build_widget(title ? title : ""), GTK_ALIGN_FILL, GTK_ALIGN_FILL, true)) return;
  widget_.show_after(kLoadingIndicatorDelay);
}

}  // namespace talvo::host
