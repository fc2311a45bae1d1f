#include "bridge/scripts/script_render.hpp"

namespace talvo::bridge {

void append_json_parse_form(std::string& out, std::string_view json_text) {
  out += "JSON.parse('";
  // Runs between escapes are copied whole.
  std::size_t from = 0;
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    const char c = json_text[i];
    if (c != '\\' && c != '\'') continue;
    out.append(json_text, from, i - from);
    out += '\\';
    from = i;
  }
  out.append(json_text, from);
  out += "')";
}

std::string json_parse_form(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size() + 16);
  append_json_parse_form(out, json_text);
  return out;
}

std::string render_script(std::string_view tmpl, const std::vector<Placeholder>& placeholders) {
  static constexpr std::string_view kOpen = "__TEMPLATE_";
  static constexpr std::string_view kClose = "__";
  // One pass over the template: text put in for one placeholder is never scanned again,
  // so a value that happens to contain a placeholder's name stays data.
  std::string out;
  out.reserve(tmpl.size());
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    std::size_t open = tmpl.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    std::size_t name_at = open + kOpen.size();
    std::size_t close = tmpl.find(kClose, name_at);
    const Placeholder* hit = nullptr;
    if (close != std::string_view::npos) {
      std::string_view name = tmpl.substr(name_at, close - name_at);
      for (const auto& p : placeholders)
        if (p.name == name) hit = &p;
    }
    if (!hit) {  // not one of ours: keep the text and look further on
      out.append(tmpl, pos, name_at - pos);
      pos = name_at;
      continue;
    }
    out.append(tmpl, pos, open - pos);
    if (auto* raw = std::get_if<Raw>(&hit->value))
      out += raw->text;
    else
      out += json_parse_form(support::json::serialize(std::get<support::json::Value>(hit->value)));
    pos = close + kClose.size();
  }
  out.append(tmpl, pos, std::string_view::npos);
  return out;
}

}  // namespace talvo::bridge
