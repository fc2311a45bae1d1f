/* The floor for the wallet's figures: one GTK window, one web view, and a custom scheme
 * "bench" that answers every request with one fixed body. Nothing else: no bridge, no
 * asset table, no capability checks.
 *
 *   talvo-baseline [--body=FILE] [URL]
 *
 * The body is FILE's bytes (default: a short HTML text), sent uncompressed as text/html
 * with Access-Control-Allow-Origin: * so pages of any origin can read it. The first
 * address is URL (default bench://localhost/). With SHELL_WEBVIEW_AUTOMATION=true in the
 * environment the web view is handed to a WebDriver session, like the wallet's. */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <string.h>
#include <webkit2/webkit2.h>

static GBytes *body;
static WebKitWebView *main_view;

static void on_bench_request(WebKitURISchemeRequest *request, gpointer user_data) {
  (void)user_data;
  GInputStream *stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
  webkit_uri_scheme_response_set_status(response, 200, NULL);
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers); /* takes the headers */
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static WebKitWebView *on_create_web_view(WebKitAutomationSession *session, gpointer user_data) {
  (void)session;
  (void)user_data;
  return main_view;
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer user_data) {
  (void)context;
  (void)user_data;
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "talvo-baseline");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

static const char kDefaultBody[] = "<!doctype html><title>baseline</title><p>baseline</p>";

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);

  const char *url = "bench://localhost/";
  body = g_bytes_new_static(kDefaultBody, sizeof kDefaultBody - 1);
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--body=", 7) == 0) {
      gchar *contents = NULL;
      gsize length = 0;
      GError *error = NULL;
      if (!g_file_get_contents(argv[i] + 7, &contents, &length, &error)) {
        g_printerr("talvo-baseline: %s\n", error->message);
        return 1;
      }
      g_bytes_unref(body);
      body = g_bytes_new_take(contents, length);
    } else if (argv[i][0] != '-') {
      url = argv[i];
    }
  }

  const char *automation = g_getenv("SHELL_WEBVIEW_AUTOMATION");
  const gboolean automated = automation && strcmp(automation, "true") == 0;

  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", on_bench_request, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
  if (automated) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  main_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "is-controlled-by-automation", automated, NULL));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(main_view));
  webkit_web_view_load_uri(main_view, url);
  gtk_widget_show_all(window);

  gtk_main();
  g_bytes_unref(body);
  return 0;
}
