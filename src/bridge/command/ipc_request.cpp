#include "bridge/command/ipc_request.hpp"

#include <algorithm>
#include <optional>

#include "bridge/command/command_limits.hpp"
#include "support/decimal.hpp"
#include "support/json.hpp"
#include "support/media_type.hpp"
#include "support/percent.hpp"
#include "support/url.hpp"

namespace talvo::bridge {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kTextPlain = "text/plain";

using access::find_header;

// Every answer of the scheme is readable from any page, and exposes the result header.
void add_cors(HeaderList& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  headers.emplace_back("Access-Control-Expose-Headers", std::string(kResponseHeader));
}

struct Failure {
  std::string text;
};

// A callback-identifier header: present, visible ASCII, numeric.
std::variant<std::uint32_t, Failure> callback_header(const HeaderList& headers, std::string_view name) {
  const std::string* value = find_header(headers, name);
  if (!value) return Failure{"missing " + std::string(name) + " header"};
  if (!is_visible_ascii(*value)) return Failure{std::string(name) + " header value must be a string"};
  auto id = support::parse_u32_decimal(*value, true);
  if (!id) return Failure{std::string(name) + " header value must be a numeric string"};
  return *id;
}

// The pages of a window send the same Origin with every command: it is parsed once per
// change, not once per command. Requests are read on the main thread alone.
std::optional<support::Url> parse_origin(const std::string& text) {
  static std::string last_text;
  static std::optional<support::Url> last_url;
  if (last_url && text == last_text) return last_url;
  auto parsed = support::parse_url(text);
  if (!parsed) return std::nullopt;
  last_url = std::move(*parsed);
  last_text = text;
  return last_url;
}

// Everything the headers decide, in the order the faults are reported.
std::variant<IpcPendingBody, Failure> check_headers(IpcHttpRequest& in) {
  IpcPendingBody pending;
  access::CommandRequest& req = pending.request;

  std::string_view path = in.path;
  if (!path.empty()) path.remove_prefix(1);
  req.cmd = support::percent_decode_utf8(path);

  const std::string* ct_header = find_header(in.headers, "Content-Type");
  // The bridge sends exactly one of the two types it speaks; anything else is parsed.
  std::optional<support::MediaType> media_type;
  if (!ct_header || (*ct_header != kJson && *ct_header != kOctetStream)) {
    std::string content_type(kOctetStream);
    if (ct_header && is_visible_ascii(*ct_header)) content_type = *ct_header;
    media_type = support::parse_media_type(content_type);
    if (!media_type) return Failure{std::string(kUnknownContentTypeText)};
  }

  const std::string* key = find_header(in.headers, kInvokeKeyHeader);
  if (!key) return Failure{"missing " + std::string(kInvokeKeyHeader) + " header"};
  if (!is_visible_ascii(*key)) return Failure{std::string(kInvokeKeyHeader) + " header value must be a string"};
  req.invoke_key = *key;

  const std::string* origin = find_header(in.headers, kOriginHeader);
  if (!origin) return Failure{"missing Origin header"};
  if (!is_visible_ascii(*origin)) return Failure{"Origin header value must be a string"};
  auto page_url = parse_origin(*origin);
  if (!page_url) return Failure{"Origin header is not a valid URL"};
  req.page_url = std::move(*page_url);

  auto callback = callback_header(in.headers, kCallbackHeader);
  if (auto* f = std::get_if<Failure>(&callback)) return std::move(*f);
  req.callback = std::get<std::uint32_t>(callback);
  auto error = callback_header(in.headers, kErrorHeader);
  if (auto* f = std::get_if<Failure>(&error)) return std::move(*f);
  req.error = std::get<std::uint32_t>(error);

  // Parameters (a charset, say) do not change how the body is read.
  if (!media_type) {
    pending.json = *ct_header == kJson;
  } else if (std::string essence = media_type->essence(); essence == kJson) {
    pending.json = true;
  } else if (essence != kOctetStream) {
    return Failure{"content type " + media_type->serialize() + " is not implemented"};
  }

  req.headers = std::move(in.headers);
  return pending;
}

// Method and web view, then the headers (which the pending command takes).
std::variant<IpcPendingBody, IpcHttpResponse> check_request(IpcHttpRequest& request) {
  if (request.method == "OPTIONS") {
    IpcHttpResponse r;
    r.status = 200;
    r.headers.emplace_back("Access-Control-Allow-Headers", "*");
    add_cors(r.headers);
    return r;
  }
  if (request.method != "POST") return ipc_text_response(405, kMethodNotAllowedText);
  if (!request.webview_found) return ipc_text_response(500, kNoWebviewText);

  auto checked = check_headers(request);
  if (auto* f = std::get_if<Failure>(&checked)) return ipc_text_response(500, f->text);
  return std::get<IpcPendingBody>(std::move(checked));
}

// Room is zero-filled (and so handed over by the kernel) a piece at a time as the body comes
// in: a small command is read into a few kB (many may be in flight at once), a large body in
// pieces of up to 1 MiB, each one turn of the main loop.
constexpr std::size_t kFirstPiece = IpcBodyBuffer::kFirstPiece;
constexpr std::size_t kLargestPiece = 1024 * 1024;

// What is set aside grows four times at each step, from 64 KiB up to the limit: each step
// copies what came so far into fresh pages, whose faults cost more than the reads, so few
// large steps beat many doublings; memory set aside but not yet filled costs nothing.
std::size_t next_capacity(std::size_t needed) {
  std::size_t step = std::size_t{64} * 1024;
  while (step < needed && step < kMaxCommandBytes) step *= 4;
  return std::min(step, kMaxCommandBytes);
}

}  // namespace

const std::string* IpcHttpResponse::header(std::string_view name) const { return find_header(headers, name); }

bool is_visible_ascii(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 32 || u > 126)) return false;
  }
  return true;
}

IpcHttpResponse ipc_text_response(int status, std::string_view text) {
  IpcHttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::string(kTextPlain));
  add_cors(r.headers);
  r.body = std::string(text);
  return r;
}

std::variant<IpcPendingBody, IpcHttpResponse> check_ipc_headers(IpcHttpRequest request) {
  return check_request(request);
}

std::optional<IpcHttpResponse> take_ipc_body(IpcPendingBody& pending, access::Bytes body) {
  if (!pending.json) {
    pending.request.body = std::move(body);
    return std::nullopt;
  }
  auto value = support::json::parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!value) return ipc_text_response(500, value.error());
  pending.request.body = std::move(*value);
  return std::nullopt;
}

std::optional<IpcHttpResponse> ipc_body_fault(const IpcPendingBody& pending, std::span<const std::uint8_t> body) {
  if (!pending.json) return std::nullopt;  // bytes are taken as they come
  auto checked = support::json::outline(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), {});
  if (!checked) return ipc_text_response(500, checked.error());
  return std::nullopt;
}

IpcHttpResponse ipc_body_too_large_response() {
  return ipc_text_response(kBodyTooLargeStatus,
                           "command body larger than " + std::to_string(kMaxCommandBytes) + " bytes");
}

std::span<std::uint8_t> IpcBodyBuffer::room() {
  if (in_first_) {
    if (size_ < first_.size()) return std::span<std::uint8_t>(first_).subspan(size_);
    bytes_.reserve(next_capacity(size_ + 1));
    bytes_.assign(first_.begin(), first_.end());
    in_first_ = false;
  }
  if (bytes_.size() == size_) {
    // A full step is not grown on a guess: a body that fills it exactly (1 MiB, say) would
    // be copied into the next one only for the read that finds its end. That read goes into
    // first_, and only bytes that do come make the step grow.
    if (size_ == bytes_.capacity()) {
      probing_ = true;
      return first_;
    }
    // Room not filled by the last read is offered again: a stream that gives less than it is
    // offered (64 kB a read, say) would otherwise have a whole new piece zero-filled for each.
    bytes_.resize(std::min(bytes_.capacity(), size_ + std::clamp(size_, kFirstPiece, kLargestPiece)));
  }
  return std::span<std::uint8_t>(bytes_).subspan(size_);
}

bool IpcBodyBuffer::keep(std::size_t count) {
  if (probing_) {
    probing_ = false;
    count = std::min(count, first_.size());
    if (size_ + count > kMaxCommandBytes) {
      size_ += count;  // past the limit: nothing more is set aside for it
      return false;
    }
    bytes_.reserve(next_capacity(size_ + count));
    bytes_.insert(bytes_.end(), first_.begin(), first_.begin() + static_cast<std::ptrdiff_t>(count));
    size_ += count;
    return true;
  }
  const std::size_t room = (in_first_ ? first_.size() : bytes_.size()) - size_;
  size_ += std::min(count, room);
  return size_ <= kMaxCommandBytes;
}

access::Bytes IpcBodyBuffer::take() && {
  if (in_first_) return access::Bytes(first_.begin(), first_.begin() + static_cast<std::ptrdiff_t>(size_));
  bytes_.resize(size_);
  return std::move(bytes_);
}

std::variant<access::CommandRequest, IpcHttpResponse> parse_ipc_request(const IpcHttpRequest& request) {
  IpcHttpRequest copy{request.method, request.path, request.headers, {}, request.webview_found};
  auto checked = check_request(copy);
  if (auto* answer = std::get_if<IpcHttpResponse>(&checked)) return std::move(*answer);
  auto& pending = std::get<IpcPendingBody>(checked);
  if (auto fault = take_ipc_body(pending, request.body)) return std::move(*fault);
  return std::move(pending.request);
}

IpcHttpResponse ipc_result_response(access::CommandResult result) {
  IpcHttpResponse r;
  r.status = 200;
  if (auto* json_body = std::get_if<access::JsonText>(&result.body)) {
    r.headers.emplace_back("Content-Type", std::string(kJson));
    r.body = std::move(json_body->text);
  } else {
    // Raw bytes: an error's body is always JSON, so this is an ok result (or, should a
    // handler ever answer an error with bytes, still labelled for what it is).
    r.headers.emplace_back("Content-Type", std::string(kOctetStream));
    r.body = std::get<access::Bytes>(std::move(result.body));
  }
  r.headers.emplace_back(std::string(kResponseHeader), result.ok ? "ok" : "error");
  add_cors(r.headers);
  return r;
}

}  // namespace talvo::bridge
