/*
 * Shows that a page is loading, in two ways: a full cover with a name and spinner for the first
 * page, and a thin progress line for later loads the user asked for. place adds both over the
 * view. user_asked notes the time, and load_started shows the line only if that request is recent
 * and the cover has gone. load_ended removes the cover for good but only hides the line, so it can
 * serve again.
 */
#include "host/window/loading_indicator.hpp"

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <string>
#include <utility>

namespace talvo::host {
namespace {

constexpr double kNameScale = 1.6;
// The engine's first estimate is about a tenth; the line shows at least that much.
constexpr double kLeastProgress = 0.1;
// Thicker than the theme's default hairline, so it is seen at a glance over any page.
constexpr const char* kLineStyle =
    "progressbar trough, progressbar progress { min-height: 4px; border-radius: 0; border: none; }"
    "progressbar trough { background: transparent; }";

GtkWidget* build_first_page_widget(const char* product_name) {
  // The window's own background (the theme's), so dark themes get no white flash either.
  GtkWidget* backdrop = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(backdrop), GTK_STYLE_CLASS_BACKGROUND);
  GtkWidget* centre = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
  gtk_widget_set_halign(centre, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(centre, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(centre, TRUE);
  GtkWidget* name = gtk_label_new(product_name);
  gtk_style_context_add_class(gtk_widget_get_style_context(name), GTK_STYLE_CLASS_DIM_LABEL);
  // The list takes over the inserted attribute and the label takes its own reference to the list,
  // so only the local reference is released here.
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

GtkWidget* build_line() {
  GtkWidget* line = gtk_progress_bar_new();
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kLineStyle, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(line), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The bar has no text of its own, so screen readers need this name.
  atk_object_set_name(gtk_widget_get_accessible(line), _("Loading the page"));
  return line;
}

}  // namespace

void LoadingIndicator::place(WebKitWebView* view) {
  view_ = view;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // The title may be null, or the view not yet in a window; either gives an empty name.
  const char* title = GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
  // Input goes on to the view beneath, as if neither were there.
  if (first_page_.add(GTK_WIDGET(view), build_first_page_widget(title ? title : ""), GTK_ALIGN_FILL, GTK_ALIGN_FILL,
                      true))
    first_page_.show_after(kLoadingIndicatorDelay);
  line_.add(GTK_WIDGET(view), build_line(), GTK_ALIGN_FILL, GTK_ALIGN_START, true);
}

// A steady clock, so a change of the system time cannot distort the age of the request.
void LoadingIndicator::user_asked() { asked_ = std::chrono::steady_clock::now(); }

void LoadingIndicator::load_started() {
  // Taken and cleared even if the line is not shown, so one request counts for one load at most.
  const auto asked = std::exchange(asked_, std::nullopt);
  if (first_page_ || !asked || std::chrono::steady_clock::now() - *asked > kUserAskedLoadWithin) return;
  // Refreshed before showing, as the bar still holds the previous load's value.
  progress_changed();
  line_.show_after(kLoadingIndicatorDelay);
}

void LoadingIndicator::progress_changed() {
  GtkWidget* line = line_.widget();
  if (!line || !view_) return;
  const double progress = webkit_web_view_get_estimated_load_progress(view_);
  // An estimate of 0.03 shows as 0.1, while 0.5 stays 0.5.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(line), std::clamp(progress, kLeastProgress, 1.0));
}

void LoadingIndicator::load_ended() {
  first_page_.destroy();
  line_.hide();
}

void LoadingIndicator::end() {
  first_page_.destroy();
  line_.destroy();
  // Makes a later progress_changed return without touching the old view.
  view_ = nullptr;
}

}  // namespace talvo::host
