#pragma once
// The ipc: command scheme as plain values: the request WebKit hands us, the response we
// hand back, and the pure functions between them. The WebKit adapter lives in bridge.cpp.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "access/command.hpp"

namespace talvo::bridge {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct IpcHttpRequest {
  std::string method;
  std::string path;  // as in the request address: "/" + the percent-encoded command name
  HeaderList headers;
  access::Bytes body;
  bool webview_found = true;  // whether the issuing web view (with its label) was found
};

struct IpcHttpResponse {
  int status = 200;
  HeaderList headers;  // Content-Type included when there is one
  access::Bytes body;

  const std::string* header(std::string_view name) const;
};

inline constexpr std::string_view kCallbackHeader = "Shell-Callback";
inline constexpr std::string_view kErrorHeader = "Shell-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Shell-Invoke-Key";
inline constexpr std::string_view kOriginHeader = "Origin";
inline constexpr std::string_view kResponseHeader = "Shell-Response";

inline constexpr std::string_view kMethodNotAllowedText = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kNoWebviewText = "failed to acquire webview reference";
inline constexpr std::string_view kUnknownContentTypeText = "unknown content type";

// OPTIONS, 405, missing web view, or the header and body checks: either the command
// request to hand to the command path, or the answer to give right away.
std::variant<access::CommandRequest, IpcHttpResponse> parse_ipc_request(const IpcHttpRequest& request);

// The answer for a command result: 200 with Shell-Response "ok" or "error".
IpcHttpResponse ipc_result_response(const access::CommandResult& result);

// A 500 with a plain-text body, as for malformed requests.
IpcHttpResponse ipc_text_response(int status, std::string_view text);

// TAB and visible ASCII only.
bool is_visible_ascii(std::string_view text);

}  // namespace talvo::bridge
