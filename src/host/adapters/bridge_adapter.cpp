#include "host/adapters/bridge_adapter.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "bridge/command/callback_call.hpp"
#include "bridge/command/script_message.hpp"
#include "host/adapters/main_context.hpp"
#include "host/adapters/scheme_response.hpp"
#include "host/gobject_ptr.hpp"
#include "host/webview/web_view.hpp"

namespace talvo::host {
namespace {

constexpr std::string_view kBadPageAddressText =
    "TALVO Wallet: dropped a page command: the web view's address is not a valid URL";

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
  auto live = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&view->ref)));
  if (!live) return;
  evaluate_script(live.get(), std::move(script));
}

}  // namespace

void finish_ipc_request(WebKitURISchemeRequest* request, bridge::IpcHttpResponse response) {
  finish_scheme_request(request, response.status, response.headers, bytes_taking(std::move(response.body)));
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
