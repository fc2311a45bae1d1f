#include "host/adapters/shell_scheme_adapter.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <utility>

#include "host/gobject_ptr.hpp"
#include "bridge/scheme/shell_scheme.hpp"

namespace talvo::host {
namespace {

// The engine is touched only on the main thread; answers are completed from the
// default main context at idle priority.
constexpr int kCompletionPriority = G_PRIORITY_DEFAULT_IDLE;

struct PendingAnswer {
  GObjectPtr<WebKitURISchemeRequest> request;
  bridge::ShellResponse response;
};

bool is_printable_content_type(const std::string& value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

void finish(WebKitURISchemeRequest* request, bridge::ShellResponse& response) {
  const gsize size = response.body.size();
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); },
                                             body);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0 && is_printable_content_type(value)) {
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    }
    g_autofree gchar* lower = g_ascii_strdown(name.c_str(), -1);
    soup_message_headers_append(headers, lower, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// Called from the handler, on the main thread, which owns the default main context while
// the loop dispatches: the answer is then completed at once. (From a worker this would not
// do: g_main_context_invoke runs on the caller when no thread owns the context.)
void respond(GObjectPtr<WebKitURISchemeRequest> request, bridge::ShellResponse response) {
  auto* pending = new PendingAnswer{std::move(request), std::move(response)};
  g_main_context_invoke_full(
      nullptr, kCompletionPriority,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<PendingAnswer*>(data);
        finish(p->request.get(), p->response);
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<PendingAnswer*>(data); });
}

}  // namespace

std::function<void(WebKitURISchemeRequest*)> make_shell_scheme_handler(std::string origin,
                                                                       const context::SecurityConfig& security,
                                                                       const context::AssetTable& assets) {
  return [origin = std::move(origin), &security, &assets](WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) {
      GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, kNoUriText);
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // Method, request headers and body do not change the answer; "Range" is not honoured.
    bridge::ShellResponse response = bridge::handle_shell_request(uri, origin, bridge::ShellSchemeSettings{security, assets});
    respond(GObjectPtr<WebKitURISchemeRequest>::ref(request), std::move(response));
  };
}

}  // namespace talvo::host
