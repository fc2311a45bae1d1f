#include "host/adapters/bridge_adapter.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "bridge/command/callback_call.hpp"
#include "host/gobject_ptr.hpp"
#include "bridge/command/script_message.hpp"
#include "host/webview/web_view.hpp"

namespace talvo::host {
namespace {

constexpr const char* kWebViewIdKey = "webview_id";
constexpr std::string_view kBadPageAddressText =
    "TALVO Wallet: dropped a page command: the web view's address is not a valid URL";

}  // namespace

void on_main_context(std::function<void()> fn) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    fn();
    return;
  }
  // Not g_main_context_invoke: between two loop iterations nobody owns the context, and
  // it would then let a worker take it and run the answer on the worker itself.
  auto* boxed = new std::function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, main);
  g_source_unref(source);
}

namespace {

access::Bytes read_body(WebKitURISchemeRequest* request) {
  access::Bytes body;
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  std::uint8_t chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  return body;
}

bridge::IpcHttpRequest read_request(WebKitURISchemeRequest* request) {
  bridge::IpcHttpRequest in;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  in.method = method ? method : "";
  const char* path = webkit_uri_scheme_request_get_path(request);
  in.path = path ? path : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) in.headers.emplace_back(name, value ? value : "");
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  in.webview_found = view && !webview_label_of(view).empty();
  if (in.method == "POST") in.body = read_body(request);
  return in;
}

bridge::CommandSource source_of(const Bridge& bridge, std::string webview_label) {
  bridge::CommandSource source;
  source.window_label = bridge.window_label_of ? bridge.window_label_of(webview_label) : webview_label;
  source.webview_label = std::move(webview_label);
  return source;
}

// A web view that may go away while its command runs: evaluation then does nothing.
struct ViewRef {
  explicit ViewRef(WebKitWebView* view) { g_weak_ref_init(&ref, view); }
  ~ViewRef() { g_weak_ref_clear(&ref); }
  ViewRef(const ViewRef&) = delete;
  ViewRef& operator=(const ViewRef&) = delete;
  GWeakRef ref;
};

void evaluate_in(const std::shared_ptr<ViewRef>& view, std::string script) {
  auto* live = static_cast<WebKitWebView*>(g_weak_ref_get(&view->ref));
  if (!live) return;
  evaluate_script(live, std::move(script));
  g_object_unref(live);
}

}  // namespace

std::string webview_label_of(WebKitWebView* view) {
  const char* label = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kWebViewIdKey)) : nullptr;
  return label ? label : "";
}

void finish_ipc_request(WebKitURISchemeRequest* request, const bridge::IpcHttpResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // The content type alone does not reach the page's view of the headers; the page
    // reads only the part before a first comma, should the engine add its own as well.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

std::function<void(WebKitURISchemeRequest*)> make_ipc_scheme_handler(Bridge& bridge) {
  return [&bridge](WebKitURISchemeRequest* request) {
    auto parsed = bridge::parse_ipc_request(read_request(request));
    if (auto* answer = std::get_if<bridge::IpcHttpResponse>(&parsed)) {
      finish_ipc_request(request, *answer);
      return;
    }
    const auto& command = std::get<access::CommandRequest>(parsed);
    auto held = main_thread_ref(request);
    access::Responder respond = [held](access::CommandResult result) {
      on_main_context([held, result = std::move(result)] { finish_ipc_request(held.get(), bridge::ipc_result_response(result)); });
    };
    bridge::CommandSource source = source_of(bridge, webview_label_of(webkit_uri_scheme_request_get_web_view(request)));
    // A command dropped for its key is never finished: the page gets no answer at all.
    bridge::run_command_path(bridge.invoke_key, command, source, bridge.dispatch, std::move(respond));
  };
}

void handle_script_message(Bridge& bridge, WebKitWebView* view, std::string message, std::string current_uri) {
  auto parsed = bridge::parse_script_message(message);
  if (!parsed) {
    evaluate_script(view, bridge::console_error_call(parsed.error()));
    return;
  }
  auto page_url = support::parse_url(current_uri);
  if (!page_url) {
    // Without a page address there is no origin to decide on, so no answer can be formed.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kBadPageAddressText.size()), kBadPageAddressText.data());
    return;
  }
  const bool channels = bridge::channels_allowed(*parsed);
  const std::uint32_t callback = parsed->callback;
  const std::uint32_t error = parsed->error;
  access::CommandRequest request = bridge::script_message_request(std::move(parsed.value()), std::move(*page_url));

  auto target = std::make_shared<ViewRef>(view);
  bridge::ChannelQueue* queue = bridge.channels;
  access::Responder respond = [target, channels, callback, error, queue](access::CommandResult result) {
    on_main_context([target, channels, callback, error, queue, result = std::move(result)] {
      evaluate_in(target, bridge::script_message_answer(result, callback, error, channels, queue));
    });
  };
  bridge::run_command_path(bridge.invoke_key, request, source_of(bridge, webview_label_of(view)), bridge.dispatch,
                   std::move(respond));
}

}  // namespace talvo::host
