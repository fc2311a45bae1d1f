/*
 * Compares a page URL with a set of origin rules to tell the application's own pages from the
 * rest; the rules are built from the fixed application base or from a configuration. The registry
 * of extra schemes is held by pointer, so it must outlive the rules, and a scheme added to it
 * later counts from the next classification on.
 */
#include "access/page_origin.hpp"

#include <algorithm>

#include "context/app_context.hpp"

namespace talvo::access {

void CustomSchemeRegistry::add(std::string scheme) {
  if (std::find(schemes_.begin(), schemes_.end(), scheme) == schemes_.end())
    schemes_.push_back(std::move(scheme));
}

bool CustomSchemeRegistry::contains(std::string_view scheme) const {
  return std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end();
}

OriginRules shipped_origin_rules(const CustomSchemeRegistry* extra_schemes) {
  // The constant is a valid URL; failing to parse it would be a programming error.
  auto base = support::parse_url(context::kAppSchemeBase);
  return OriginRules{base.value(), base.value(), extra_schemes};
}

OriginRules origin_rules_for(const context::ConfigRecord& config, const CustomSchemeRegistry* extra_schemes) {
  OriginRules rules = shipped_origin_rules(extra_schemes);
  rules.content_base = context::content_base(config);
  return rules;
}

PageOrigin classify_page_origin(const support::Url& page_url, const OriginRules& rules) {
  // The port is not compared here, unlike in the content-base test below.
  if (page_url.scheme() == rules.app_scheme_base.scheme() && page_url.host() == std::string("localhost"))
    return PageOrigin::local(page_url);
  const auto& base = rules.content_base;
  if (page_url.scheme() == base.scheme() && page_url.host() == base.host() && page_url.port() == base.port())
    return PageOrigin::local(page_url);
  // A null registry means no extra schemes.
  if (rules.extra_schemes && rules.extra_schemes->contains(page_url.scheme()))
    return PageOrigin::local(page_url);
  return PageOrigin::remote(page_url);
}

}  // namespace talvo::access
