#pragma once
// The page bridge wired to WebKit: the ipc: scheme handler and the "ipc" script message
// handler, both feeding the command path.
//
//   static Bridge bridge;                        // lives as long as the process
//   bridge.invoke_key = key;
//   bridge.invoke_script = render_invoke_script(key);
//   bridge.dispatch = access_dispatch(command_env, app_handler);   // command_path.hpp
//   bridge.answer_without_body = access_body_free_answer(command_env);
//   bridge.channels = &shell.channels;
//   params.schemes.push_back({"ipc", make_ipc_scheme_handler(bridge)});
//   params.handlers.on_script_message = [](WebKitWebView* v, JSCValue* m, std::string uri) {
//     handle_script_message(bridge, v, m, std::move(uri));
//   };
//   params.scripts = bridge_user_scripts({bridge.invoke_script, "main", "main"}, registry);
//
// Everything here runs on the main thread (see main_context.hpp).
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "bridge/command/command_path.hpp"
#include "bridge/command/ipc_request.hpp"

namespace talvo::bridge {
class ChannelQueue;
}

namespace talvo::host {

struct Bridge {
  std::string invoke_key;
  std::string invoke_script;
  bridge::CommandDispatch dispatch;
  // Asked before a command-scheme body is built; none: every body is built.
  bridge::BodyFreeAnswer answer_without_body;
  bridge::ChannelQueue* channels = nullptr;  // where large script-message answers wait; none: inline
  // The label of the window holding a web view; by default the web view's own label.
  std::function<std::string(std::string_view webview_label)> window_label_of;
};

std::function<void(WebKitURISchemeRequest*)> make_ipc_scheme_handler(Bridge& bridge);

// A script message as the engine gives it: a value that is not a text is malformed and never
// turned into one; a text over the size limit is dropped before it is copied out of the engine.
void handle_script_message(Bridge& bridge, WebKitWebView* view, JSCValue* message, std::string current_uri);

// Hands a response value to WebKit.
void finish_ipc_request(WebKitURISchemeRequest* request, bridge::IpcHttpResponse response);

}  // namespace talvo::host
