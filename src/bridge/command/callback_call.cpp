#include "bridge/command/callback_call.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "bridge/scripts/script_render.hpp"
#include "support/json.hpp"

namespace talvo::bridge {

std::size_t json_parse_form_length(std::string_view json_text) {
  return json_text.size() + json_parse_form_escapes(json_text) + (sizeof("JSON.parse('')") - 1);
}

bool prefers_json_parse_form(char first, std::size_t length, std::size_t form_length) {
  return (first == '{' || first == '[') && length > kJsonParseFormThreshold && form_length < kJsonParseFormBound;
}

namespace {

// As a literal, a "__proto__" member sets the object's prototype instead of becoming a
// member (however the key is escaped), so such texts always go through JSON.parse.
bool has_proto_member(const support::json::Value& v) {
  if (v.is_array()) {
    for (const auto& e : v.as_array())
      if (has_proto_member(e)) return true;
  } else if (v.is_object()) {
    for (const auto& [k, e] : v.as_object())
      if (k == "__proto__" || has_proto_member(e)) return true;
  }
  return false;
}

// A long object or array goes into the JSON.parse form whatever it holds (valid or not,
// __proto__ members or not), so it needs no parse first; texts from our own serializer
// carry no line breaks, and only those would need the parse to be dropped safely.
bool parse_form_without_parse(std::string_view json_text) {
  return json_text.size() > kJsonParseFormThreshold &&
         std::memchr(json_text.data(), '\n', json_text.size()) == nullptr &&
         std::memchr(json_text.data(), '\r', json_text.size()) == nullptr &&
         prefers_json_parse_form(json_text.front(), json_text.size(), json_parse_form_length(json_text));
}

}  // namespace

std::string script_json_value(std::string_view json_text) {
  if (parse_form_without_parse(json_text)) return json_parse_form(json_text);
  auto parsed = support::json::parse(json_text);
  if (!parsed) return json_parse_form(json_text);
  if (has_proto_member(*parsed) ||
      prefers_json_parse_form(json_text.front(), json_text.size(), json_parse_form_length(json_text))) {
    // In valid JSON, CR and LF can only be whitespace between tokens; inside the quoted
    // form they would end the line, so they are dropped.
    std::string compact;
    compact.reserve(json_text.size());
    for (char c : json_text)
      if (c != '\n' && c != '\r') compact += c;
    return json_parse_form(compact);
  }
  // Valid JSON is a valid script expression with that same value.
  return std::string(json_text);
}

std::string run_callback_script(std::uint32_t callback_id, std::string_view value_expression) {
  std::string out = "window.__SHELL_INTERNALS__.runCallback(";
  out += std::to_string(callback_id);
  out += ", ";
  out += value_expression;
  out += ")";
  return out;
}

std::string callback_call(std::uint32_t callback_id, std::string_view json_text) {
  if (!parse_form_without_parse(json_text)) return run_callback_script(callback_id, script_json_value(json_text));
  // Written straight into the call: a long result is copied once, not twice.
  std::string out = run_callback_script(callback_id, "");
  out.pop_back();
  out.reserve(out.size() + json_text.size() + 16);  // more only for escapes, which are rare
  append_json_parse_form(out, json_text);
  out += ')';
  return out;
}

std::string bytes_json_array(const std::vector<std::uint8_t>& bytes) {
  // Each byte's decimal text and a comma, from a table: the array of a large body is
  // written at memory speed, not one number conversion at a time.
  static const auto kNumbers = [] {
    std::array<std::array<char, 4>, 256> table{};
    for (int b = 0; b < 256; ++b) {
      auto& t = table[static_cast<std::size_t>(b)];
      const auto end = std::to_chars(t.data(), t.data() + 3, b).ptr;
      t[3] = static_cast<char>(end - t.data());
    }
    return table;
  }();
  std::string out(bytes.size() * 4 + 2, '\0');
  char* p = out.data();
  *p++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto& t = kNumbers[bytes[i]];
    if (i) *p++ = ',';
    std::memcpy(p, t.data(), 3);
    p += t[3];
  }
  *p++ = ']';
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

std::string console_error_call(std::string_view message) {
  return "console.error(" + script_json_value(support::json::quote(message)) + ")";
}

}  // namespace talvo::bridge
