#pragma once
// The ipc: command scheme as plain values: the request WebKit hands us, the response we
// hand back, and the pure functions between them. The WebKit adapter lives in
// host/adapters/bridge_adapter.cpp.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "access/command.hpp"
#include "bridge/scripts/page_names.hpp"

namespace talvo::bridge {

using access::HeaderList;

struct IpcHttpRequest {
  std::string method;
  std::string path;  // as in the request address: "/" + the percent-encoded command name
  HeaderList headers;
  access::Bytes body;
  bool webview_found = true;  // whether the issuing web view (with its label) was found
};

// An answer's body: the bytes of a raw result, or a text (a JSON result, a fault's words),
// each kept as it was made, so that neither is copied into the other's form on its way out.
using IpcBody = std::variant<access::Bytes, std::string>;

struct IpcHttpResponse {
  int status = 200;
  HeaderList headers;  // Content-Type included when there is one
  IpcBody body;

  const std::string* header(std::string_view name) const;
};

inline constexpr std::string_view kOriginHeader = "Origin";

inline constexpr std::string_view kMethodNotAllowedText = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kNoWebviewText = "failed to acquire webview reference";
inline constexpr std::string_view kUnknownContentTypeText = "unknown content type";

inline constexpr int kBodyTooLargeStatus = 413;

// A request whose method and headers passed, and whose body is still to be read.
struct IpcPendingBody {
  access::CommandRequest request;  // all but the body
  bool json = false;               // the body is JSON text, else raw bytes
};

// What the method and headers decide, before any of the body is read: the answer to give at
// once (OPTIONS, 405, a missing web view, a header fault), or the body to read. Header faults
// are answered in their order before the key is looked at, so a request with a wrong key is
// refused (by the command path) only once its headers are sound. Taken by value: the pending
// command keeps the request's headers without copying them.
std::variant<IpcPendingBody, IpcHttpResponse> check_ipc_headers(IpcHttpRequest request);

// Puts the body, as read, into the pending request: none, or the answer for a body that does
// not parse. The request stays where it is (a decision may refer into it).
std::optional<IpcHttpResponse> take_ipc_body(IpcPendingBody& pending, access::Bytes body);

// The answer for a body that does not parse, the same one take_ipc_body gives, or none. It
// builds nothing: for a command whose answer does not hang on its body, whose JSON would
// otherwise be built (as a tree of several times its size) only to be dropped.
std::optional<IpcHttpResponse> ipc_body_fault(const IpcPendingBody& pending, std::span<const std::uint8_t> body);

// The answer for a body past kMaxCommandBytes, given as soon as the read passes it.
IpcHttpResponse ipc_body_too_large_response();

// Gathers a request body in the pieces a stream gives, up to kMaxCommandBytes.
class IpcBodyBuffer {
 public:
  static constexpr std::size_t kFirstPiece = 4 * 1024;

  IpcBodyBuffer() {}  // user-provided, so that value-initialisation does not zero-fill first_

  // Room at the end for the next piece: read into it, then keep().
  std::span<std::uint8_t> room();
  // Keeps the first `count` bytes of the room. False once the body is past the limit.
  bool keep(std::size_t count);
  // The body as kept (room asked for and not kept is not part of it).
  access::Bytes take() &&;

 private:
  // A command's body is mostly a few bytes: it is read into this first piece, which nothing
  // fills in beforehand (a zero-filled vector costs more than the read), and moves to bytes_
  // only once it outgrows it. After that it is where a full bytes_ finds out whether the
  // body goes on (see room()).
  std::array<std::uint8_t, kFirstPiece> first_;
  bool in_first_ = true;
  bool probing_ = false;  // the room last offered was first_, past a full bytes_
  access::Bytes bytes_;
  std::size_t size_ = 0;
};

// check_ipc_headers and take_ipc_body at once, for a request whose body is at hand.
std::variant<access::CommandRequest, IpcHttpResponse> parse_ipc_request(const IpcHttpRequest& request);

// The answer for a command result: 200 with Shell-Response "ok" or "error". The result's
// body moves into the answer.
IpcHttpResponse ipc_result_response(access::CommandResult result);

// A 500 with a plain-text body, as for malformed requests.
IpcHttpResponse ipc_text_response(int status, std::string_view text);

// TAB and visible ASCII only.
bool is_visible_ascii(std::string_view text);

}  // namespace talvo::bridge
