#pragma once
// Where a command came from: one of the application's own pages, or a remote page.
#include <string>
#include <string_view>
#include <vector>

#include "support/url.hpp"

namespace talvo::context {
struct ConfigRecord;
}

namespace talvo::access {

struct PageOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Remote;
  support::Url url;  // the page URL; remote URL patterns are matched against it

  static PageOrigin local(support::Url page_url) { return {Kind::Local, std::move(page_url)}; }
  static PageOrigin remote(support::Url page_url) { return {Kind::Remote, std::move(page_url)}; }
  bool is_local() const { return kind == Kind::Local; }
};

// Custom URI schemes the application registered besides the shell's own (none in this
// program); pages served from them count as local. Main thread only, as every decision is.
class CustomSchemeRegistry {
 public:
  void add(std::string scheme);
  bool contains(std::string_view scheme) const;

 private:
  std::vector<std::string> schemes_;
};

// The fixed inputs of the classification.
struct OriginRules {
  support::Url app_scheme_base;  // shell://localhost
  support::Url content_base;     // the application's content base (shell://localhost here)
  const CustomSchemeRegistry* extra_schemes = nullptr;
};

// Rules for this application: both bases are shell://localhost.
OriginRules shipped_origin_rules(const CustomSchemeRegistry* extra_schemes);
// Rules for a configuration: its content base (see context::content_base).
OriginRules origin_rules_for(const context::ConfigRecord& config, const CustomSchemeRegistry* extra_schemes);

// Local when, in this order: the page uses the application scheme with host "localhost";
// it has the scheme, host and port of the content base; its scheme is a registered extra
// custom scheme. Otherwise remote.
PageOrigin classify_page_origin(const support::Url& page_url, const OriginRules& rules);

}  // namespace talvo::access
