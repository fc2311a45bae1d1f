/*
 * Answers a request for the shell scheme from the embedded assets. The URI is reduced to a path,
 * up to four keys are tried in order, and the first asset found becomes the body. HTML is also
 * repaired to valid UTF-8 and, when a policy is configured, rewritten with nonces that match the
 * policy header. The headers are checked last, and a missing asset or a bad header value gives a
 * plain-text 500 response instead.
 */
#include "bridge/scheme/shell_scheme.hpp"

#include <cstring>

#include "support/fatal.hpp"
#include "support/percent.hpp"
#include "support/random_source.hpp"
#include "support/sniff.hpp"
#include "support/utf8.hpp"

namespace talvo::bridge {
namespace {

constexpr std::string_view kRandomFailure = "failed to get random bytes: ";
constexpr std::string_view kTextPlain = "text/plain";
constexpr std::string_view kAllowOrigin = "Access-Control-Allow-Origin";
constexpr std::string_view kContentType = "Content-Type";
constexpr std::string_view kContentSecurityPolicy = "Content-Security-Policy";

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The allowed origin is set here too, so a page can read the error text across origins.
ShellResponse failure(std::string_view origin, std::string message) {
  ShellResponse r;
  r.status = 500;
  r.headers = {{std::string(kContentType), std::string(kTextPlain)}, {std::string(kAllowOrigin), std::string(origin)}};
  r.body = std::move(message);
  return r;
}

}  // namespace

AssetPath asset_path_for_uri(std::string_view uri) {
  // Cut before decoding, so an encoded "%3F" or "%23" stays part of the file name. Without either
  // mark, find_first_of gives npos and the whole URI is kept.
  uri = uri.substr(0, uri.find_first_of("?#"));
  // Any other host gets the root document: its path counts as empty.
  std::string_view path;
  if (uri.substr(0, kShellSchemeBase.size()) == kShellSchemeBase) path = uri.substr(kShellSchemeBase.size());
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);

  std::string decoded = support::percent_decode_utf8(path);
  AssetPath out;
  if (decoded.empty()) {
    out.requested = "index.html";
  } else {
    out.requested = decoded.front() == '/' ? decoded.substr(1) : std::move(decoded);
  }
  // A path that began with "//" keeps its own leading "/" as the key.
  out.key = !out.requested.empty() && out.requested.front() == '/' ? out.requested : "/" + out.requested;
  return out;
}

std::array<std::string, 4> lookup_keys(const AssetPath& path) {
  // For "docs" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html". The last
  // one answers unknown paths with the root document, which suits pages that do their own routing.
  return {path.key, "/" + path.requested + ".html", "/" + path.requested + "/index.html", "/index.html"};
}

std::string_view media_type_for_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  // Without a dot the whole path is compared, so "docs" finds no row and falls to text/html. The
  // comparison is case-sensitive.
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const auto& [suffix, type] : kTable) {
    if (ext == suffix) return type;
  }
  return "text/html";
}

std::string media_type_for(std::string_view requested_path, std::string_view bytes) {
  // An SVG path skips sniffing and takes image/svg+xml from the table; for other paths the content
  // wins over the extension when it is recognised.
  if (!ends_with(requested_path, ".svg")) {
    if (const auto sniffed = support::sniff_media_type(bytes)) return std::string(*sniffed);
  }
  return std::string(media_type_for_extension(requested_path));
}

bool is_valid_header_value(std::string_view value) {
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and be
  // refused as control bytes. CR and LF are refused, so a value cannot start a new header line.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::uint64_t os_random_nonce() {
  std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
  // Ends the process rather than going on with the zeroed buffer, which would make a predictable
  // nonce.
  if (auto filled = support::fill_random(bytes); !filled) support::fatal(std::string(kRandomFailure) + filled.error());
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);  // native byte order
  return value;
}

ShellResponse handle_shell_request(std::string_view uri, std::string_view origin, const ShellSchemeSettings& settings) {
  const AssetPath path = asset_path_for_uri(uri);

  std::string served_key;
  std::optional<std::vector<std::uint8_t>> asset;
  for (const std::string& key : lookup_keys(path)) {
    asset = settings.assets.get(key);
    if (asset) {
      // Copied, because the array of keys lives only as long as the loop.
      served_key = key;
      break;
    }
  }
  if (!asset) return failure(origin, std::string(kAssetNotFoundPrefix) + path.requested);

  std::string body(asset->begin(), asset->end());
  std::optional<std::string> policy_header;
  // Decided by the key that was served, not the one requested: "docs" answered from "/docs.html"
  // is treated as HTML. Other assets keep their bytes unchanged.
  if (ends_with(served_key, ".html")) {
    body = support::repair_utf8(body);
    if (settings.security.csp) {
      // The hashes belong to the served document, so they are looked up by served_key; the
      // requested path may name no asset.
      const std::vector<context::CspHash> hashes = settings.assets.csp_hashes(served_key);
      CspRewrite rewritten = apply_csp(std::move(body), *settings.security.csp,
                                       settings.security.asset_csp_modification, hashes, settings.next_nonce);
      body = std::move(rewritten.html);
      policy_header = std::move(rewritten.header);
    }
  }

  ShellResponse r;
  if (settings.security.headers) r.headers = context::header_fields(*settings.security.headers);
  r.headers.emplace_back(kAllowOrigin, origin);
  // Runs after the rewrite and judges by the requested path, so sniffing sees the final body.
  r.headers.emplace_back(kContentType, media_type_for(path.requested, body));
  if (policy_header) r.headers.emplace_back(kContentSecurityPolicy, std::move(*policy_header));
  // Checks configured headers and the ones added here alike; one bad value discards the whole
  // response, and the error names the header but not its value.
  for (const auto& [name, value] : r.headers) {
    if (!is_valid_header_value(value)) return failure(origin, std::string(kInvalidHeaderPrefix) + name);
  }
  r.body = std::move(body);
  return r;
}

}  // namespace talvo::bridge
