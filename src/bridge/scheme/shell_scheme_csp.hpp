#pragma once
// Content-security-policy handling for HTML served over the application scheme:
// nonces for the script and style placeholders, recorded hashes, and the header text.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/asset_table.hpp"
#include "context/security_config.hpp"

namespace talvo::bridge {

inline constexpr std::string_view kScriptNoncePlaceholder = "__SHELL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__SHELL_STYLE_NONCE__";

// Working form of a policy: directive name -> sources, in first-seen order.
using DirectiveMap = std::vector<std::pair<std::string, context::CspSources>>;

// A policy text is split at ";" into directives and each at " " into name and
// sources; a later directive of the same name replaces the earlier one. A
// configured map is taken as it is.
DirectiveMap directive_map(const context::ContentSecurityPolicy& policy);

// "name source source; name source"; a directive without sources is its name alone.
std::string serialise_policy(const DirectiveMap& map);

// Gives one fresh nonce per call.
using NonceSource = std::function<std::uint64_t()>;

struct CspRewrite {
  std::string html;    // the text with placeholders replaced
  std::string header;  // the Content-Security-Policy value
};

// Replaces the placeholders of every directive that may be modified with fresh
// nonces and adds "'self'", the nonces and the recorded hashes to that directive.
CspRewrite apply_csp(std::string html, const context::ContentSecurityPolicy& policy,
                     const context::CspModification& modification, std::span<const context::CspHash> hashes,
                     const NonceSource& next_nonce);

}  // namespace talvo::bridge
