#pragma once
// Page scripts are .js templates with placeholders written __TEMPLATE_name__.
// A value placeholder becomes JSON.parse('<compact JSON>') with every backslash and
// apostrophe escaped, so no value can end the literal and run as script; a raw
// placeholder is replaced by trusted program text unchanged.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json.hpp"

namespace talvo::bridge {

struct Raw {
  std::string_view text;
};

struct Placeholder {
  std::string_view name;                      // without the __TEMPLATE_ / __ decoration
  std::variant<support::json::Value, Raw> value;
};

// The JSON.parse('...') form of a JSON text.
std::string json_parse_form(std::string_view json_text);
// The same form appended to out (no copy of a long text in between).
void append_json_parse_form(std::string& out, std::string_view json_text);
// How many backslashes the form adds to the text (one before each backslash and apostrophe).
std::size_t json_parse_form_escapes(std::string_view json_text);

// Replaces every occurrence of every placeholder.
std::string render_script(std::string_view tmpl, const std::vector<Placeholder>& placeholders);

}  // namespace talvo::bridge
