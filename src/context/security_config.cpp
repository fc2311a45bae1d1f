/*
 * Decides whether a policy directive may be changed, and turns the configured response headers
 * into name and text pairs. header_fields goes through a fixed table of headers and passes each
 * one that is set to header_value_text, which flattens a text, a list or a map into one string.
 */
#include "context/security_config.hpp"

#include <algorithm>

namespace talvo::context {

// The setting is either a flag, where true locks every directive and false none, or a list of
// locked names. With the list {"script-src"}, script-src gives false and style-src true. Names are
// compared exactly, including case.
bool CspModification::may_modify(std::string_view directive) const {
  if (const bool* never = std::get_if<bool>(&value)) return !*never;
  const auto& locked = std::get<std::vector<std::string>>(value);
  return std::find(locked.begin(), locked.end(), directive) == locked.end();
}

namespace {

// A header value as sent: one text verbatim, a list joined with ", ", a map's entries
// written "key value" and joined with "; ".
std::string header_value_text(const HeaderValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  std::string out;
  // {"a", "b"} gives "a, b"; an empty list gives an empty text.
  if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i) out += ", ";
      out += (*list)[i];
    }
    return out;
  }
  // {{"a", "1"}, {"b", "2"}} gives "a 1; b 2". std::get throws for another alternative, so a new
  // kind of value needs its own branch above.
  const auto& map = std::get<std::vector<std::pair<std::string, std::string>>>(value);
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (i) out += "; ";
    out += map[i].first;
    out += ' ';
    out += map[i].second;
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> header_fields(const ResponseHeaders& h) {
  // The table holds pointers, so no value is copied, and its order is the order of the result.
  const std::pair<const char*, const std::optional<HeaderValue>*> order[] = {
      {"Access-Control-Allow-Credentials", &h.access_control_allow_credentials},
      {"Access-Control-Allow-Headers", &h.access_control_allow_headers},
      {"Access-Control-Allow-Methods", &h.access_control_allow_methods},
      {"Access-Control-Expose-Headers", &h.access_control_expose_headers},
      {"Access-Control-Max-Age", &h.access_control_max_age},
      {"Cross-Origin-Embedder-Policy", &h.cross_origin_embedder_policy},
      {"Cross-Origin-Opener-Policy", &h.cross_origin_opener_policy},
      {"Cross-Origin-Resource-Policy", &h.cross_origin_resource_policy},
      {"Permission-Policy", &h.permission_policy},
      {"Service-Worker-Allowed", &h.service_worker_allowed},
      {"Timing-Allow-Origin", &h.timing_allow_origin},
      {"X-Content-Type-Options", &h.x_content_type_options},
      {"Shell-Custom-Header", &h.custom_header},
  };
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, value] : order) {
    // An unset header is skipped, but one set to an empty text is still returned.
    if (*value) out.emplace_back(name, header_value_text(**value));
  }
  return out;
}

}  // namespace talvo::context
