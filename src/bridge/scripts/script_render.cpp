#include "bridge/scripts/script_render.hpp"

#include <algorithm>
#include <cstring>

namespace talvo::bridge {

namespace {

// The backslashes and apostrophes of a text in order. Results run to megabytes and hold few
// of either, so each is found with memchr, which compares many bytes at a time, and looked
// for again only once passed: two passes over the text at most, not a test of every byte.
class Escapes {
 public:
  explicit Escapes(std::string_view text) : text_(text), backslash_(find('\\', 0)), apostrophe_(find('\'', 0)) {}

  // The next position at or after `from` that needs a backslash before it, or npos.
  std::size_t next(std::size_t from) {
    if (backslash_ < from) backslash_ = find('\\', from);
    if (apostrophe_ < from) apostrophe_ = find('\'', from);
    return std::min(backslash_, apostrophe_);
  }

 private:
  std::size_t find(char c, std::size_t from) const {
    if (from >= text_.size()) return std::string_view::npos;
    const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : std::string_view::npos;
  }

  std::string_view text_;
  std::size_t backslash_;   // the next one at or after the last `from`, or npos
  std::size_t apostrophe_;
};

}  // namespace

void append_json_parse_form(std::string& out, std::string_view json_text) {
  out += "JSON.parse('";
  // Runs between escapes are copied whole.
  Escapes escapes(json_text);
  std::size_t from = 0;
  for (std::size_t at = escapes.next(0); at != std::string_view::npos; at = escapes.next(at + 1)) {
    out.append(json_text, from, at - from);
    out += '\\';
    from = at;
  }
  out.append(json_text, from);
  out += "')";
}

std::size_t json_parse_form_escapes(std::string_view json_text) {
  std::size_t count = 0;
  Escapes escapes(json_text);
  for (std::size_t at = escapes.next(0); at != std::string_view::npos; at = escapes.next(at + 1)) ++count;
  return count;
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
