/*
 * Stacks short-lived info bars over the top of a web view's page, one per call of
 * show_download_notice. The column that holds them is made on first use and remembered on the
 * view, and each bar carries its own timer id and folder as object data. A button, the close
 * button or the timer ends a bar, and each way goes through the widget's "destroy" signal, where a
 * pending timer is dropped.
 */
#include "host/webview/download_notice.hpp"

#include <glib/gi18n-lib.h>

#include <cstdio>

#include "host/window/window_overlay.hpp"

namespace talvo::host {
namespace {

constexpr const char* kAreaKey = "talvo-download-notices";
constexpr const char* kTimerKey = "talvo-notice-timer";
constexpr const char* kFolderKey = "talvo-notice-folder";
constexpr guint kSeconds = 10;
constexpr guint kKept = 3;
// Positive, so it cannot meet GTK's own response ids, which are negative.
constexpr int kOpenFolder = 1;

// The column of notices for a view, laid over the top of the page the first time.
GtkWidget* area_for(WebKitWebView* view) {
  if (auto* area = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kAreaKey))) return area;
  if (!window_overlay_of(GTK_WIDGET(view))) return nullptr;
  GtkWidget* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  add_window_overlay(GTK_WIDGET(view), area, GTK_ALIGN_FILL, GTK_ALIGN_START);
  g_object_set_data(G_OBJECT(view), kAreaKey, area);
  // Clears the view's pointer when the column goes, so the next notice builds a new one. The
  // handler is tied to the view and cannot run with a view already finalized.
  g_signal_connect_object(area, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer v) {
                            g_object_set_data(G_OBJECT(v), kAreaKey, nullptr);
                          }), view, GConnectFlags(0));
  gtk_widget_show(area);
  return area;
}

void on_destroy(GtkWidget* bar, gpointer) {
  if (guint id = GPOINTER_TO_UINT(g_object_steal_data(G_OBJECT(bar), kTimerKey))) g_source_remove(id);
}

gboolean on_timeout(gpointer bar) {
  // Taken off first, so on_destroy finds no id and the return value alone ends the source.
  g_object_steal_data(G_OBJECT(bar), kTimerKey);
  gtk_widget_destroy(GTK_WIDGET(bar));
  return G_SOURCE_REMOVE;
}

void open_folder(GtkWidget* bar, const char* folder) {
  g_autofree gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
  GtkWidget* top = gtk_widget_get_toplevel(bar);
  g_autoptr(GError) error = nullptr;
  if (!uri || !gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri, GDK_CURRENT_TIME, &error))
    std::fprintf(stderr, "TALVO Wallet: cannot open the folder %s: %s\n", folder,
                 error ? error->message : "not a local path");
}

void on_response(GtkInfoBar* bar, gint response, gpointer) {
  // The folder opens before the bar is destroyed: the string belongs to the bar, and the parent
  // window is found through it.
  if (response == kOpenFolder)
    if (auto* folder = static_cast<const char*>(g_object_get_data(G_OBJECT(bar), kFolderKey)))
      open_folder(GTK_WIDGET(bar), folder);
  gtk_widget_destroy(GTK_WIDGET(bar));
}

}  // namespace

void show_download_notice(WebKitWebView* view, const DownloadNotice& notice) {
  GtkWidget* area = area_for(view);
  if (!area) return;
  GList* shown = gtk_container_get_children(GTK_CONTAINER(area));
  guint count = g_list_length(shown);
  // Oldest first, making room for the new bar: with three shown, one goes and count falls to 2.
  // The list is a copy, so destroying children does not disturb the walk.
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
  if (notice.folder) {
    // TRANSLATORS: the button of a "Saved <name> to <folder>" notice.
    gtk_info_bar_add_button(info, _("_Open Folder"), kOpenFolder);
    g_object_set_data_full(G_OBJECT(bar), kFolderKey, g_strdup(notice.folder->c_str()), g_free);
  }
  g_signal_connect(bar, "response", G_CALLBACK(on_response), nullptr);
  g_signal_connect(bar, "destroy", G_CALLBACK(on_destroy), nullptr);
  // The timer holds no reference to the bar; on_destroy must cancel it if the bar goes sooner.
  g_object_set_data(G_OBJECT(bar), kTimerKey, GUINT_TO_POINTER(g_timeout_add_seconds(kSeconds, on_timeout, bar)));
  gtk_box_pack_start(GTK_BOX(area), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
}

}  // namespace talvo::host
