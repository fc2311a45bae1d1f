#pragma once
// URL records and the WHATWG basic URL parser (UTF-8 input, UTF-8 query encoding).
// Domain names go through UTS 46 processing (the system's libidn2) to their ASCII form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace talvo::support {

// Parser states; a few of them are entry points for component canonicalisation
// (the "state override" of the URL Standard), which URL patterns rely on.
enum class UrlState {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

class Url {
 public:
  Url() = default;  // the empty URL record (scheme "", no host, empty path)

  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // Serialized host: a domain, dotted IPv4, bracketed IPv6, an opaque host, or "".
  const std::optional<std::string>& host() const { return host_; }
  // Absent when the URL has no port or the port is the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  std::string path() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  std::string href(bool exclude_fragment = false) const;
  std::string origin() const;  // ASCII serialization; "null" for an opaque origin
  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_; }
  bool includes_credentials() const { return !username_.empty() || !password_.empty(); }

  // The username and password setters of the URL Standard (percent-encoding only).
  void set_username(std::string_view value);
  void set_password(std::string_view value);

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> segments_;  // list path
  std::string opaque_;                 // opaque path, when opaque_path_
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses input, relative to base when one is given.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// Runs the parser on an existing record from the given state (no base). Used to
// canonicalise one component; on failure url may be partly changed.
Status parse_url_component(std::string_view input, Url& url, UrlState state_override);

// ftp 21, http 80, https 443, ws 80, wss 443; nothing for any other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

enum class PercentEncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};
// Percent-encodes every byte of the set, and every non-ASCII byte.
std::string percent_encode(std::string_view input, PercentEncodeSet set);

// Host parser: returns the serialized host. is_opaque selects the opaque-host rules of
// non-special schemes.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace talvo::support
