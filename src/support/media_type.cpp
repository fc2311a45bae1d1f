/*
 * Turns a MIME type text into a lower-cased type and subtype with parameters, and writes that form
 * back as text. parse_media_type trims the text, splits it at the first slash and the next
 * semicolon, then walks the parameters with one position that rests on a semicolon at the start of
 * each round. A bad type or subtype rejects the whole text, while a bad parameter is dropped
 * alone. Parameter values keep their case.
 */
#include "support/media_type.hpp"

namespace talvo::support {
namespace {

bool is_http_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool is_token(std::string_view s) {
  // An empty text is no token: this rejects "/html" and "text/", and makes serialize() write an
  // empty value as a pair of quotes.
  if (s.empty()) return false;
  for (char c : s)
    if (!is_token_char(c)) return false;
  return true;
}

// TAB, visible ASCII and space, and every non-ASCII byte.
bool is_quoted_string_char(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would fail the range test without
  // this cast.
  auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7F);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string_view trim_trailing(std::string_view s) {
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

// Reads a quoted string starting at the opening quote; returns its unescaped value and
// leaves pos just past the closing quote (or at the end).
std::string collect_quoted(std::string_view s, std::size_t& pos) {
  std::string value;
  ++pos;
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == '"') break;
    if (c == '\\') {
      if (pos >= s.size()) {
        // A backslash that ends the input has nothing to escape, so it stays as a literal
        // character.
        value += '\\';
        break;
      }
      value += s[pos++];
      continue;
    }
    value += c;
  }
  return value;
}

}  // namespace

const std::string* MediaType::parameter(std::string_view name) const {
  for (const auto& [k, v] : parameters)
    if (k == name) return &v;
  return nullptr;
}

std::string MediaType::serialize() const {
  std::string out = essence();
  for (const auto& [name, value] : parameters) {
    out += ';';
    out += name;
    out += '=';
    if (is_token(value)) {
      out += value;
      continue;
    }
    out += '"';
    for (char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::optional<MediaType> parse_media_type(std::string_view text) {
  while (!text.empty() && is_http_whitespace(text.front())) text.remove_prefix(1);
  text = trim_trailing(text);

  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = text.substr(0, slash);
  if (!is_token(type)) return std::nullopt;

  std::size_t pos = slash + 1;
  std::size_t semi = text.find(';', pos);
  std::string_view subtype = trim_trailing(text.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos));
  if (!is_token(subtype)) return std::nullopt;

  MediaType mt{lower(type), lower(subtype), {}};
  pos = semi == std::string_view::npos ? text.size() : semi;

  while (pos < text.size()) {
    ++pos;  // the ';'
    while (pos < text.size() && is_http_whitespace(text[pos])) ++pos;
    std::size_t name_end = pos;
    while (name_end < text.size() && text[name_end] != ';' && text[name_end] != '=') ++name_end;
    std::string name = lower(text.substr(pos, name_end - pos));
    pos = name_end;
    if (pos >= text.size()) break;
    // A name without "=" is dropped; pos stays on the ";" that the next round steps over.
    if (text[pos] == ';') continue;
    ++pos;  // the '='

    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      // In x="1;2"junk;y=3 the value is 1;2, since a semicolon inside quotes does not end it; the
      // loop below then skips "junk" up to the next semicolon.
      value = collect_quoted(text, pos);
      while (pos < text.size() && text[pos] != ';') ++pos;
    } else {
      std::size_t end = text.find(';', pos);
      if (end == std::string_view::npos) end = text.size();
      value = std::string(trim_trailing(text.substr(pos, end - pos)));
      pos = end;
      // An unquoted empty value drops the parameter, whereas x="" gets past this branch and is
      // kept.
      if (value.empty()) continue;
    }

    bool value_ok = true;
    for (char c : value) value_ok = value_ok && is_quoted_string_char(c);
    if (is_token(name) && value_ok && !mt.parameter(name)) mt.parameters.emplace_back(std::move(name), std::move(value));
  }
  return mt;
}

}  // namespace talvo::support
