#pragma once
// Security settings of the configuration record: the content security policy for
// local content, which of its directives may be rewritten, and the extra response
// headers of the application scheme. The shipped values are the defaults below.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace talvo::context {

// Sources of one directive: either one text ("'self' https:") or a list of texts.
using CspSources = std::variant<std::string, std::vector<std::string>>;

// Directive name -> sources, in the order given.
using CspDirectives = std::vector<std::pair<std::string, CspSources>>;

// A configured policy: one policy text, or a directive map.
using ContentSecurityPolicy = std::variant<std::string, CspDirectives>;

// Either a flag (true: never modify any directive) or the directives that must
// not be modified.
struct CspModification {
  std::variant<bool, std::vector<std::string>> value = false;

  bool may_modify(std::string_view directive) const;
};

// A configured header value: sent verbatim, a list joined with ", ", or a map
// whose entries are written "key value" and joined with "; ".
using HeaderValue =
    std::variant<std::string, std::vector<std::string>, std::vector<std::pair<std::string, std::string>>>;

struct ResponseHeaders {
  std::optional<HeaderValue> access_control_allow_credentials;
  std::optional<HeaderValue> access_control_allow_headers;
  std::optional<HeaderValue> access_control_allow_methods;
  std::optional<HeaderValue> access_control_expose_headers;
  std::optional<HeaderValue> access_control_max_age;
  std::optional<HeaderValue> cross_origin_embedder_policy;
  std::optional<HeaderValue> cross_origin_opener_policy;
  std::optional<HeaderValue> cross_origin_resource_policy;
  std::optional<HeaderValue> permission_policy;
  std::optional<HeaderValue> service_worker_allowed;
  std::optional<HeaderValue> timing_allow_origin;
  std::optional<HeaderValue> x_content_type_options;
  std::optional<HeaderValue> custom_header;
};

// The set headers as (name, value text), in the order the application scheme sends them.
std::vector<std::pair<std::string, std::string>> header_fields(const ResponseHeaders& headers);

struct SecurityConfig {
  std::optional<ContentSecurityPolicy> csp;
  std::optional<ContentSecurityPolicy> dev_csp;
  bool freeze_prototype = false;
  CspModification asset_csp_modification;
  std::optional<ResponseHeaders> headers;
};

}  // namespace talvo::context
