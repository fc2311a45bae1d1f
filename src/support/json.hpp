#pragma once
// A small JSON value type with a strict parser (RFC 8259) and a compact writer.
// Objects keep insertion order so that what we write back reads like the page's own JSON.stringify.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace talvo::support::json {

class Value;
using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>;

class Value {
 public:
  using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;

  Value() : v_(nullptr) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(std::int64_t i) : v_(i) {}
  Value(std::uint32_t u) : v_(static_cast<std::int64_t>(u)) {}
  Value(std::uint64_t u) : v_(u) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_number() const { return v_.index() >= 2 && v_.index() <= 4; }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_array() const { return std::holds_alternative<Array>(v_); }
  bool is_object() const { return std::holds_alternative<Object>(v_); }

  bool as_bool() const { return std::get<bool>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }
  double as_double() const;
  // The number as an unsigned 32-bit value when it is an integer in range.
  bool get_u32(std::uint32_t& out) const;

  // Member lookup on an object (first match); nullptr when absent or not an object.
  const Value* find(std::string_view key) const;

  const Storage& storage() const { return v_; }
  bool operator==(const Value& o) const { return v_ == o.v_; }

 private:
  Storage v_;
};

// Parses exactly one JSON text. Errors read like "expected value at line 1 column 1".
Result<Value> parse(std::string_view text);

// What one pass over a JSON text finds without building any value.
struct Outline {
  bool is_object = false;
  // For an object text, one entry per name asked for: the text of that top-level member's
  // value (the last one when the name repeats, the one parse() keeps), or none.
  std::vector<std::optional<std::string_view>> members;
};

// Checks a text exactly as parse() does, with the same error messages, but builds no value:
// one pass, and nothing kept beyond the outline, whose views point into `text`. For texts a
// page sends that are to be refused unless one member says otherwise.
Result<Outline> outline(std::string_view text, std::span<const std::string_view> names);

// Compact serialisation (no whitespace); non-finite numbers become null, as in JSON.stringify.
std::string serialize(const Value& value);
void serialize_to(std::string& out, const Value& value);

// The JSON string literal for a text (quotes included).
std::string quote(std::string_view text);
void quote_to(std::string& out, std::string_view text);

}  // namespace talvo::support::json
