/*
 * Fills script templates: render_script swaps each named marker for raw text or for a JavaScript
 * expression that json_parse_form builds from serialized JSON.
 */
#include "host/script_render.hpp"

namespace talvo::host {

std::string json_parse_form(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size() + 16);
  out += "JSON.parse('";
  for (char c : json_text) {
    // Escaping both characters lets the JavaScript literal give back the exact JSON text: "it's"
    // becomes JSON.parse('"it\'s"').
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += "')";
  return out;
}

std::string render_script(std::string_view tmpl, const std::vector<Placeholder>& placeholders) {
  std::string out(tmpl);
  for (const auto& p : placeholders) {
    std::string marker = "__TEMPLATE_" + std::string(p.name) + "__";
    std::string replacement = std::holds_alternative<Raw>(p.value)
                                  ? std::string(std::get<Raw>(p.value).text)
                                  : json_parse_form(support::json::serialize(std::get<support::json::Value>(p.value)));
    std::string next;
    next.reserve(out.size() + replacement.size());
    std::size_t pos = 0;
    // The search resumes after each marker, so a replacement is not rescanned for its own name,
    // though later placeholders do search it.
    for (std::size_t hit; (hit = out.find(marker, pos)) != std::string::npos; pos = hit + marker.size()) {
      next.append(out, pos, hit - pos);
      next += replacement;
    }
    next.append(out, pos, std::string::npos);
    out = std::move(next);
  }
  return out;
}

}  // namespace talvo::host
