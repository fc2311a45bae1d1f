/* The floor for the wallet's figures: one GTK window, one web view, a custom scheme "bench"
 * and a script message handler "bench". Nothing else: no bridge, no asset table, no
 * capability checks.
 *
 *   talvo-baseline [--body=FILE] [URL]
 *
 * The scheme reads every request body whole (as any receiver must) and answers with one
 * fixed body: FILE's bytes (default: a short HTML text), sent uncompressed as text/html with
 * Access-Control-Allow-Origin: * so pages of any origin can read it. The address
 * bench://localhost/sized?kind=json|raw&size=N answers instead with N bytes of the
 * cost-growth table's JSON or raw body (bench/common/sized_body.h).
 *
 * The message handler takes the posted text. "sized:json:N" or "sized:raw:N" is answered by
 * evaluating window.__benchAnswer(value, serial) with that body written as the wallet writes
 * a result into a page (bytes as an array of numbers, and either in the JSON.parse('…') form
 * above 10240 bytes); any other text by window.__benchAnswer(null, serial). The serial counts the
 * answers: as each of the wallet's answers names the callback it is for, no two answer
 * scripts are the same text, so the engine compiles each one (it would reuse the compiled
 * code of a text it has seen, which no real answer gets).
 *
 * The first address is URL (default bench://localhost/). With SHELL_WEBVIEW_AUTOMATION=true
 * in the environment the web view is handed to a WebDriver session, like the wallet's. */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "sized_body.h"

static GBytes *body;
static WebKitWebView *main_view;

/* Sizes the table asks for stay far below this; anything above is not answered with a body. */
#define MAX_SIZED ((size_t)64 << 20)

static void drain_body(WebKitURISchemeRequest *request) {
  GInputStream *in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return;
  static char chunk[65536];
  while (g_input_stream_read(in, chunk, sizeof chunk, NULL, NULL) > 0) {
  }
  g_object_unref(in);
}

/* kind=json|raw&size=N from a query; FALSE when either is missing or out of range. */
static gboolean parse_sized(const char *text, gboolean *raw, size_t *size) {
  const char *kind = text ? strstr(text, "kind=") : NULL;
  const char *number = text ? strstr(text, "size=") : NULL;
  if (!kind || !number) return FALSE;
  *raw = strncmp(kind + 5, "raw", 3) == 0;
  *size = (size_t)strtoull(number + 5, NULL, 10);
  return *size >= BENCH_SIZED_MIN && *size <= MAX_SIZED;
}

static GBytes *sized_body(gboolean raw, size_t size) {
  void *data = g_malloc(size);
  if (raw)
    bench_sized_raw(data, size);
  else
    bench_sized_json(data, size);
  return g_bytes_new_take(data, size);
}

static void finish(WebKitURISchemeRequest *request, GBytes *bytes, const char *type) {
  GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_status(response, 200, NULL);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers); /* takes the headers */
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static void on_bench_request(WebKitURISchemeRequest *request, gpointer user_data) {
  (void)user_data;
  drain_body(request);
  const char *path = webkit_uri_scheme_request_get_path(request);
  const char *uri = webkit_uri_scheme_request_get_uri(request);
  const char *query = uri ? strchr(uri, '?') : NULL;
  gboolean raw = FALSE;
  size_t size = 0;
  if (path && strcmp(path, "/sized") == 0 && parse_sized(query, &raw, &size)) {
    GBytes *bytes = sized_body(raw, size);
    finish(request, bytes, raw ? "application/octet-stream" : "application/json");
    g_bytes_unref(bytes);
    return;
  }
  finish(request, body, "text/html");
}

/* The value expression of an answer script, in the forms the wallet writes. */
static void append_value(GString *script, gboolean raw, size_t size) {
  GBytes *bytes = sized_body(raw, size);
  gsize length = 0;
  const guint8 *data = g_bytes_get_data(bytes, &length);
  if (raw) {
    /* Each byte's decimal text from a table, as the wallet writes it. */
    static char numbers[256][4];
    if (!numbers[1][0])
      for (int b = 0; b < 256; b++) g_snprintf(numbers[b], sizeof numbers[b], "%d", b);
    /* Like any JSON text over 10240 bytes, a long array goes in the JSON.parse('…') form
     * (its digits and commas need no escapes): the engine reads that far faster than the
     * same array written as a literal. */
    const gsize start = script->len;
    g_string_append_c(script, '[');
    for (gsize i = 0; i < length; i++) {
      if (i) g_string_append_c(script, ',');
      g_string_append(script, numbers[data[i]]);
    }
    g_string_append_c(script, ']');
    if (script->len - start > 10240) {
      g_string_insert(script, (gssize)start, "JSON.parse('");
      g_string_append(script, "')");
    }
  } else if (length > 10240) {
    g_string_append(script, "JSON.parse('");
    gsize from = 0;
    for (gsize i = 0; i < length; i++) {
      if (data[i] != '\\' && data[i] != '\'') continue;
      g_string_append_len(script, (const char *)data + from, (gssize)(i - from));
      g_string_append_c(script, '\\');
      from = i;
    }
    g_string_append_len(script, (const char *)data + from, (gssize)(length - from));
    g_string_append(script, "')");
  } else {
    g_string_append_len(script, (const char *)data, (gssize)length);
  }
  g_bytes_unref(bytes);
}

static void on_bench_message(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer user_data) {
  (void)manager;
  WebKitWebView *view = user_data;
  gchar *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  static unsigned serial;
  GString *script = g_string_new("window.__benchAnswer(");
  gboolean raw = FALSE;
  size_t size = 0;
  if (text && strncmp(text, "sized:", 6) == 0 && parse_sized(text, &raw, &size))
    append_value(script, raw, size);
  else
    g_string_append(script, "null");
  g_string_append_printf(script, ", %u)", serial++);
  webkit_web_view_evaluate_javascript(view, script->str, (gssize)script->len, NULL, NULL, NULL, NULL, NULL);
  g_string_free(script, TRUE);
  g_free(text);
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

  WebKitUserContentManager *messages = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(messages, "bench");
  main_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           messages, "is-controlled-by-automation", automated, NULL));
  g_signal_connect(messages, "script-message-received::bench", G_CALLBACK(on_bench_message), main_view);
  g_object_unref(messages); /* the view holds it */
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(main_view));
  webkit_web_view_load_uri(main_view, url);
  gtk_widget_show_all(window);

  gtk_main();
  g_bytes_unref(body);
  return 0;
}
