#pragma once
// The application scheme `shell`: answers a request URI from the embedded asset
// table. Pure: no toolkit calls, so the whole decision is unit-tested.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/scheme/shell_scheme_csp.hpp"
#include "context/asset_table.hpp"
#include "context/security_config.hpp"

namespace talvo::bridge {

inline constexpr std::string_view kShellSchemeName = "shell";
inline constexpr std::string_view kShellSchemeBase = "shell://localhost";
inline constexpr std::string_view kAssetNotFoundPrefix = "asset not found: ";
inline constexpr std::string_view kInvalidHeaderPrefix = "invalid value for response header ";

struct ShellResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::string body;                                         // bytes
};

// The request URI reduced to the asset it names.
struct AssetPath {
  std::string requested;  // "index.html", "docs", "a b.html"
  std::string key;        // "/index.html", "/docs", "/a b.html"
};

AssetPath asset_path_for_uri(std::string_view uri);

// The keys tried in order: the key, then ".html", then "/index.html" under the
// requested path, then the root document.
std::array<std::string, 4> lookup_keys(const AssetPath& path);

// The MIME type from the extension table alone.
std::string_view media_type_for_extension(std::string_view requested_path);

// Sniffs the content unless the path ends in ".svg"; the extension table decides otherwise.
std::string media_type_for(std::string_view requested_path, std::string_view bytes);

// True when the value has no control bytes other than TAB.
bool is_valid_header_value(std::string_view value);

// 8 bytes from the operating system's random source; failing to get them ends the process.
std::uint64_t os_random_nonce();

struct ShellSchemeSettings {
  const context::SecurityConfig& security;
  const context::AssetTable& assets;
  NonceSource next_nonce = os_random_nonce;
};

// The full answer to one request; the method, headers and body of the request do not matter.
ShellResponse handle_shell_request(std::string_view uri, std::string_view origin, const ShellSchemeSettings& settings);

}  // namespace talvo::bridge
