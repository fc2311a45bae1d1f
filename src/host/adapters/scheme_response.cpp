#include "host/adapters/scheme_response.hpp"

#include <libsoup/soup.h>

#include "access/command.hpp"
#include "bridge/command/ipc_request.hpp"
#include "host/gobject_ptr.hpp"

namespace talvo::host {
namespace {

// The engine only reads the headers it is handed with a response, so a set sent again just
// as it was (every refusal of the command scheme, say) is handed over again rather than
// built anew: building four headers costs more than the rest of a small answer. One entry,
// the last set, kept for the main thread's life.
SoupMessageHeaders* soup_headers_for(const SchemeHeaders& headers) {
  thread_local SchemeHeaders last;
  thread_local SoupMessageHeaders* built = nullptr;
  if (built && headers == last) return soup_message_headers_ref(built);
  SoupMessageHeaders* fresh = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    g_autofree gchar* lower = g_ascii_strdown(name.c_str(), -1);
    soup_message_headers_append(fresh, lower, value.c_str());
  }
  if (built) soup_message_headers_unref(built);
  built = fresh;
  last = headers;
  return soup_message_headers_ref(built);
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const SchemeHeaders& headers,
                           GBytes* body) {
  g_autoptr(GBytes) bytes = body;
  const gsize size = g_bytes_get_size(bytes);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(status), nullptr);

  for (const auto& [name, value] : headers) {
    // The content type alone does not reach the page's view of the headers, so it is sent
    // as a header too; the page reads only the part before a first comma, should the engine
    // add its own as well.
    if (access::same_header_name(name, "Content-Type") && bridge::is_visible_ascii(value))
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), soup_headers_for(headers));
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace talvo::host
