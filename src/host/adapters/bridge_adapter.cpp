#include "host/adapters/bridge_adapter.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "bridge/command/callback_call.hpp"
#include "bridge/command/ipc_request_guard.hpp"
#include "bridge/command/script_message.hpp"
#include "bridge/scripts/page_names.hpp"
#include "host/adapters/main_context.hpp"
#include "host/adapters/scheme_response.hpp"
#include "host/gobject_ptr.hpp"
#include "host/webview/web_view.hpp"
#include "support/main_thread.hpp"

namespace talvo::host {
namespace {

// How much of a body already in memory is read in one turn of the main loop: copying this
// much (into memory the kernel may still have to hand over) holds the loop up for a few
// milliseconds at most.
constexpr std::size_t kBodyReadAtOnce = 1024 * 1024;

constexpr std::string_view kBadPageAddressText =
    "TALVO Wallet: dropped a page command: the web view's address is not a valid URL";

bridge::IpcHttpRequest read_request(WebKitURISchemeRequest* request) {
  bridge::IpcHttpRequest in;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  in.method = method ? method : "";
  const char* path = webkit_uri_scheme_request_get_path(request);
  in.path = path ? path : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    in.headers.reserve(16);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) in.headers.emplace_back(name, value ? value : "");
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  in.webview_found = view && !webview_label_of(view).empty();
  return in;  // the body is read only once the headers have passed (see BodyRead)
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

// Ends a request with a failure: the page's fetch rejects, with no answer to read.
void fail_ipc_request(WebKitURISchemeRequest* request) {
  const std::string text(bridge::kNoAnswerText);
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

// The guard that owns a request until it is finished; the engine hears of it on the main
// thread (on_main_context), however late the answer comes.
std::shared_ptr<bridge::IpcRequestGuard> guard_for(WebKitURISchemeRequest* request) {
  auto held = main_thread_ref(request);
  return std::make_shared<bridge::IpcRequestGuard>([held](std::optional<bridge::IpcHttpResponse> response) {
    on_main_context([held, response = std::move(response)]() mutable {
      if (response) {
        finish_ipc_request(held.get(), std::move(*response));
      } else {
        fail_ipc_request(held.get());
      }
    });
  });
}

// A request whose headers passed and whose command was not dropped, while its body comes in:
// what the engine holds already at once (up to kBodyReadAtOnce), the rest one piece per turn
// of the main loop, never more than the limit.
struct BodyRead {
  Bridge& bridge;
  std::shared_ptr<bridge::IpcRequestGuard> guard;
  bridge::IpcPendingBody pending;
  bridge::CommandSource source;
  GObjectPtr<GInputStream> stream;
  bridge::IpcBodyBuffer body;
  bridge::CommandVerdict verdict;  // refers into pending.request, which stays put
};

void run_command(std::unique_ptr<BodyRead> read) {
  access::Bytes body = std::move(read->body).take();
  // A command answered whatever its body holds (every refused one) has its body checked,
  // not built: the page gets the same answer, a body that does not parse told so first.
  const bool run = read->verdict.kind == bridge::CommandVerdict::Kind::Run;
  if (auto fault = run ? bridge::take_ipc_body(read->pending, std::move(body))
                       : bridge::ipc_body_fault(read->pending, body)) {
    read->guard->answer(std::move(*fault));
    return;
  }
  bridge::carry_out(read->bridge.path(), std::move(read->verdict), read->pending.request, read->source,
                    bridge::guarded_responder(std::move(read->guard)));
}

void read_more(std::unique_ptr<BodyRead> read);

// Takes `count` bytes just read into the body. False when that finished the request: the
// body ended (the command runs now) or went past the limit (413).
bool took(std::unique_ptr<BodyRead>& read, std::size_t count) {
  if (count == 0) {
    run_command(std::move(read));
    return false;
  }
  if (!read->body.keep(count)) {
    read->guard->answer(bridge::ipc_body_too_large_response());
    return false;
  }
  return true;
}

void on_body_read(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  g_autoptr(GError) error = nullptr;
  const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &error);
  if (count < 0) return;  // the engine could not give the body: the guard fails the request
  if (took(read, static_cast<std::size_t>(count))) read_more(std::move(read));
}

void read_more(std::unique_ptr<BodyRead> read) {
  GInputStream* stream = read->stream.get();
  // The engine hands the body from memory: what it holds already is taken now, up to a
  // bound per turn, so a command's few bytes and the end of its body cost no extra turns of
  // the loop (each async read is one) and a large body still comes in over several.
  if (G_IS_POLLABLE_INPUT_STREAM(stream) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))) {
    for (std::size_t this_turn = 0; this_turn < kBodyReadAtOnce;) {
      const std::span<std::uint8_t> room = read->body.room();
      g_autoptr(GError) error = nullptr;
      const gssize count = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(stream), room.data(),
                                                                    room.size(), nullptr, &error);
      if (count < 0) {
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) break;  // the rest comes later
        return;  // the engine could not give the body: the guard fails the request
      }
      if (!took(read, static_cast<std::size_t>(count))) return;
      this_turn += static_cast<std::size_t>(count);
    }
  }
  const std::span<std::uint8_t> room = read->body.room();
  g_input_stream_read_async(stream, room.data(), room.size(), G_PRIORITY_DEFAULT, nullptr, on_body_read,
                            read.release());
}

// The length of a string value in UTF-16 code units, asked of the engine's own context
// (the one holding posted values, which no page can reach), so the text is not copied.
std::size_t string_length(JSCValue* text) {
  g_autoptr(JSCValue) length_of = jsc_context_evaluate(jsc_value_get_context(text), "(s) => s.length", -1);
  g_autoptr(JSCValue) length = jsc_value_function_call(length_of, JSC_TYPE_VALUE, text, G_TYPE_NONE);
  return static_cast<std::size_t>(jsc_value_to_double(length));
}

void handle_script_text(Bridge& bridge, WebKitWebView* view, std::string_view message, std::string current_uri) {
  // Its size and members before anything is built from the text.
  auto check = bridge::check_script_message(message);
  if (check.outcome == bridge::MessageCheck::Malformed) {
    evaluate_script(view, bridge::console_error_call(check.fault));
    return;
  }
  if (check.outcome != bridge::MessageCheck::Accepted) return;
  auto page_url = support::parse_url(current_uri);
  if (!page_url) {
    // Without a page address there is no origin to decide on, so no answer can be formed.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kBadPageAddressText.size()), kBadPageAddressText.data());
    return;
  }
  const bridge::CommandSource source = source_of(bridge, webview_label_of(view));
  access::CommandRequest request = bridge::script_message_request(check, std::move(*page_url));
  const bridge::CommandPath path = bridge.path();
  bridge::CommandVerdict verdict = bridge::decide_command(path, request, source);
  if (verdict.kind == bridge::CommandVerdict::Kind::Dropped) return;
  auto options = bridge::read_script_options(check);
  if (!options) {
    evaluate_script(view, bridge::console_error_call(options.error()));
    return;
  }
  // Only a command a handler runs has its payload built.
  if (verdict.kind == bridge::CommandVerdict::Kind::Run) request.body = bridge::script_message_payload(check);
  const bool channels = bridge::channels_allowed(request.cmd, *options);
  request.headers = std::move(options->headers);

  auto target = std::make_shared<ViewRef>(view);
  bridge::ChannelQueue* queue = bridge.channels;
  const std::uint32_t callback = request.callback;
  const std::uint32_t error = request.error;
  access::Responder respond = [target, channels, callback, error, queue](access::CommandResult result) {
    on_main_context([target, channels, callback, error, queue, result = std::move(result)]() mutable {
      evaluate_in(target, bridge::script_message_answer(std::move(result), callback, error, channels, queue));
    });
  };
  bridge::carry_out(path, std::move(verdict), request, source, std::move(respond));
}

}  // namespace

void finish_ipc_request(WebKitURISchemeRequest* request, bridge::IpcHttpResponse response) {
  GBytes* body = std::visit([](auto& content) { return bytes_taking(std::move(content)); }, response.body);
  finish_scheme_request(request, response.status, response.headers, body);
}

std::function<void(WebKitURISchemeRequest*)> make_ipc_scheme_handler(Bridge& bridge) {
  return [&bridge](WebKitURISchemeRequest* request) {
    support::assert_main_thread();
    // From here on the guard owns the request: every way out below finishes it.
    auto guard = guard_for(request);
    auto checked = bridge::check_ipc_headers(read_request(request));
    if (auto* answer = std::get_if<bridge::IpcHttpResponse>(&checked)) {
      guard->answer(std::move(*answer));
      return;
    }
    auto read = std::unique_ptr<BodyRead>(new BodyRead{
        bridge, std::move(guard), std::get<bridge::IpcPendingBody>(std::move(checked)),
        source_of(bridge, webview_label_of(webkit_uri_scheme_request_get_web_view(request))), {}, {}, {}});
    read->verdict = bridge::decide_command(bridge.path(), read->pending.request, read->source);
    if (read->verdict.kind == bridge::CommandVerdict::Kind::Dropped) return;  // the guard fails it, its body unread
    read->stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!read->stream) {
      run_command(std::move(read));  // no body at all: an empty one
      return;
    }
    read_more(std::move(read));
  };
}

void handle_script_message(Bridge& bridge, WebKitWebView* view, JSCValue* message, std::string current_uri) {
  support::assert_main_thread();
  // Only the program's own world posts here (bridge/scripts/message_hop_world.js): a number
  // stands for what a page posted that could not be handed on.
  if (jsc_value_is_number(message) && jsc_value_to_int32(message) == bridge::kMessageTooLarge) {
    bridge::report_message_too_large(stderr);
    return;
  }
  if (!jsc_value_is_string(message)) {
    evaluate_script(view, bridge::console_error_call(bridge::kNotATextText));
    return;
  }
  if (bridge::message_length_over_limit(string_length(message))) {
    bridge::report_message_too_large(stderr);
    return;
  }
  g_autofree gchar* text = jsc_value_to_string(message);
  handle_script_text(bridge, view, text ? std::string_view(text) : std::string_view(), std::move(current_uri));
}

}  // namespace talvo::host
