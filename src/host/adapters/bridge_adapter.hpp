#pragma once
// The page bridge wired to WebKit: the ipc: scheme handler and the "ipc" script message
// handler, both feeding the command path.
//
//   static Bridge bridge;                        // lives as long as the process
//   bridge.invoke_key = key;
//   bridge.env = &command_env;                   // and app_handler, channels
//   params.schemes.push_back({"ipc", make_ipc_scheme_handler(bridge)});
//   params.handlers.on_script_message = [](WebKitWebView* v, JSCValue* m, std::string uri) {
//     handle_script_message(bridge, v, m, std::move(uri));
//   };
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
  const access::CommandEnvironment* env = nullptr;  // set before the first command
  access::AppCommandHandler app_handler = access::no_app_commands;
  bridge::ChannelQueue* channels = nullptr;  // where large script-message answers wait; none: inline
  // The label of the window holding a web view; by default the web view's own label.
  std::function<std::string(std::string_view webview_label)> window_label_of;

  bridge::CommandPath path() const { return {invoke_key, *env, app_handler}; }
};

std::function<void(WebKitURISchemeRequest*)> make_ipc_scheme_handler(Bridge& bridge);

// A script message as the engine gives it: a value that is not a text is malformed and never
// turned into one; a text over the size limit is dropped before it is copied out of the engine.
void handle_script_message(Bridge& bridge, WebKitWebView* view, JSCValue* message, std::string current_uri);

// Hands a response value to WebKit.
void finish_ipc_request(WebKitURISchemeRequest* request, bridge::IpcHttpResponse response);

}  // namespace talvo::host
