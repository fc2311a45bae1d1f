/* A drag source for browser tests: a small window at X,Y that offers either a URI list
 * (file drags) or plain text when dragged with mouse button 1.
 * Usage: drag_source X Y uris URI...   |   drag_source X Y text TEXT
 * Prints "ready" once shown, then "end ok" or "end failed" when a drag ends. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static gboolean offer_uris;
static char **items;
static gboolean failed;

static void on_get(GtkWidget *w, GdkDragContext *c, GtkSelectionData *data, guint info, guint t,
                   gpointer u) {
  if (offer_uris)
    gtk_selection_data_set_uris(data, items);
  else
    gtk_selection_data_set_text(data, items[0], -1);
}

static gboolean on_failed(GtkWidget *w, GdkDragContext *c, GtkDragResult result, gpointer u) {
  failed = TRUE;
  return FALSE;
}

static void on_end(GtkWidget *w, GdkDragContext *c, gpointer u) {
  printf("end %s\n", failed ? "failed" : "ok");
  fflush(stdout);
  failed = FALSE;
}

static gboolean on_mapped(GtkWidget *w, GdkEvent *e, gpointer u) {
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 5 || (strcmp(argv[3], "uris") != 0 && strcmp(argv[3], "text") != 0)) {
    fprintf(stderr, "usage: %s X Y uris URI... | X Y text TEXT\n", argv[0]);
    return 2;
  }
  offer_uris = strcmp(argv[3], "uris") == 0;
  items = calloc((size_t)argc, sizeof(char *));
  for (int i = 4; i < argc; ++i) items[i - 4] = argv[i];

  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(win), 200, 100);
  gtk_window_move(GTK_WINDOW(win), atoi(argv[1]), atoi(argv[2]));
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(win), box);
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY | GDK_ACTION_MOVE);
  if (offer_uris)
    gtk_drag_source_add_uri_targets(box);
  else
    gtk_drag_source_add_text_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
  g_signal_connect(win, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
