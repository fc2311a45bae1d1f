/*
 * Puts the outcome of a download into the window as an info bar in a column over the page, and
 * opens the saved file's folder when its button is pressed. The first notice lays the column;
 * later ones reuse it and push out the oldest bars. A bar's buttons all end in one response
 * handler, which destroys the bar.
 */
#include "host/webview/download_notice.hpp"

#include <glib/gi18n-lib.h>

#include <cstdio>

#include "host/launch_context.hpp"
#include "host/window/window_overlay.hpp"

namespace talvo::host {
namespace {

constexpr std::chrono::seconds kShownFor{10};
constexpr guint kKept = 3;
constexpr int kOpenFolder = 1;

void open_folder(GtkWidget* bar, const char* folder) {
  // No error is collected here, so a path that cannot become a URI, such as a relative one, leaves
  // both uri and error null; the message below then falls back to its fixed reason.
  g_autofree gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
  GtkWidget* top = gtk_widget_get_toplevel(bar);
  g_autoptr(GError) error = nullptr;
  if (!uri || !show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri, GDK_CURRENT_TIME, &error))
    std::fprintf(stderr, "TALVO Wallet: cannot open the folder %s: %s\n", folder,
                 error ? error->message : "not a local path");
}

// The folder a notice offers, if any (nullptr: none).
void on_response(GtkInfoBar* bar, gint response, gpointer folder) {
  if (response == kOpenFolder && folder) open_folder(GTK_WIDGET(bar), static_cast<const char*>(folder));
  // Last, because destroying the bar drops this handler, and the folder string is freed with it.
  gtk_widget_destroy(GTK_WIDGET(bar));
}

}  // namespace

void DownloadNotices::show(WebKitWebView* view, const DownloadNotice& notice) {
  if (!area_) {
    // The column of notices, laid over the top of the page the first time.
    if (!area_.add(GTK_WIDGET(view), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0), GTK_ALIGN_FILL, GTK_ALIGN_START)) return;
    area_.show();
  }
  GtkWidget* area = area_.widget();
  GList* shown = gtk_container_get_children(GTK_CONTAINER(area));
  guint count = g_list_length(shown);
  // Bars are packed in order of arrival, so the list starts with the oldest. With three shown,
  // count 3 meets kKept and one is destroyed; the new bar makes three again.
  for (GList* l = shown; l && count >= kKept; l = l->next, --count) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(shown);

  GtkWidget* bar = gtk_info_bar_new();
  auto* info = GTK_INFO_BAR(bar);
  gtk_info_bar_set_message_type(info, notice.failed ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(info, TRUE);
  GtkWidget* label = gtk_label_new(notice.text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);  // a long name breaks too
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(info)), label);
  gchar* folder = nullptr;  // the response handler's, freed with it
  if (notice.folder) {
    // TRANSLATORS: the button of a "Saved <name> to <folder>" notice.
    gtk_info_bar_add_button(info, _("_Open Folder"), kOpenFolder);
    folder = g_strdup(notice.folder->c_str());
  }
  g_signal_connect_data(bar, "response", G_CALLBACK(on_response), folder,
                        [](gpointer data, GClosure*) { g_free(data); }, GConnectFlags(0));
  destroy_widget_after(bar, kShownFor);
  gtk_box_pack_start(GTK_BOX(area), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
}

}  // namespace talvo::host
