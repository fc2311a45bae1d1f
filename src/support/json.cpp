#include "support/json.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <unordered_map>
#include <cmath>
#include <limits>
#include <system_error>

#include "support/utf8.hpp"

namespace talvo::support::json {

double Value::as_double() const {
  switch (v_.index()) {
    case 2: return static_cast<double>(std::get<std::int64_t>(v_));
    case 3: return static_cast<double>(std::get<std::uint64_t>(v_));
    case 4: return std::get<double>(v_);
    default: return 0;
  }
}

bool Value::get_u32(std::uint32_t& out) const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) {
    if (*i < 0 || *i > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(*i);
    return true;
  }
  if (auto* d = std::get_if<double>(&v_)) {
    if (!(*d >= 0 && *d <= std::numeric_limits<std::uint32_t>::max()) || std::floor(*d) != *d) return false;
    out = static_cast<std::uint32_t>(*d);
    return true;
  }
  return false;
}

const Value* Value::find(std::string_view key) const {
  if (auto* o = std::get_if<Object>(&v_)) {
    for (auto& [k, v] : *o)
      if (k == key) return &v;
  }
  return nullptr;
}

namespace {

constexpr int kMaxDepth = 128;
constexpr std::size_t kIndexFrom = 16;

// One parser for both uses: building values (parse) and checking a text without building
// anything (outline). A null output pointer means "check only"; both ways take the same
// steps, so both report the same fault with the same message.
class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  Result<Value> run() {
    skip_ws();
    Value v;
    if (!value(&v, 0)) return make_error(err_);
    skip_ws();
    if (p_ != t_.size()) return fail_at("trailing characters", p_);
    return v;
  }

  Result<Outline> run_outline(std::span<const std::string_view> names) {
    Outline found;
    found.members.resize(names.size());
    skip_ws();
    if (p_ < t_.size() && t_[p_] == '{') {
      found.is_object = true;
      if (!object(nullptr, 1, names, &found)) return make_error(err_);
    } else if (!value(nullptr, 0)) {
      return make_error(err_);
    }
    skip_ws();
    if (p_ != t_.size()) return fail_at("trailing characters", p_);
    return found;
  }

 private:
  std::string_view t_;
  std::size_t p_ = 0;
  std::string err_;

  // Where a string's decoded text goes: nowhere when only checking, and no further than a
  // bound when only compared with short names.
  struct Sink {
    std::string* text = nullptr;
    std::size_t bound = std::string::npos;
    void put(char c) {
      if (text && text->size() <= bound) *text += c;
    }
    void put(std::string_view part) {
      if (!text || text->size() > bound) return;
      text->append(bound == std::string::npos ? part : part.substr(0, bound + 1 - text->size()));
    }
  };

  Error fail_at(std::string_view what, std::size_t at) {
    // Line and column of the offending character (columns count characters, from 1).
    std::size_t line = 1, col = 0;
    for (std::size_t i = 0; i < at && i < t_.size(); ++i) {
      if (t_[i] == '\n') {
        ++line;
        col = 0;
      } else if ((static_cast<unsigned char>(t_[i]) & 0xC0) != 0x80) {
        ++col;
      }
    }
    ++col;
    return make_error(std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(col));
  }
  bool fail(std::string_view what, std::size_t at) {
    err_ = fail_at(what, at).message;
    return false;
  }

  void skip_ws() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
  }

  bool literal(std::string_view word, Value v, Value* out) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (p_ + i >= t_.size()) return fail("unexpected end of input while parsing a value", t_.size());
      if (t_[p_ + i] != word[i]) return fail("expected value", p_);
    }
    p_ += word.size();
    if (out) *out = std::move(v);
    return true;
  }

  bool value(Value* out, int depth) {
    if (p_ >= t_.size()) return fail("unexpected end of input while parsing a value", p_);
    switch (t_[p_]) {
      case 'n': return literal("null", nullptr, out);
      case 't': return literal("true", true, out);
      case 'f': return literal("false", false, out);
      case '"': {
        if (!out) return string(Sink{});
        std::string s;
        if (!string(Sink{&s})) return false;
        *out = std::move(s);
        return true;
      }
      case '[': return array(out, depth + 1);
      case '{': return object(out, depth + 1);
      default:
        if (t_[p_] == '-' || (t_[p_] >= '0' && t_[p_] <= '9')) return number(out);
        return fail("expected value", p_);
    }
  }

  bool number(Value* out) {
    std::size_t start = p_;
    bool integral = true;
    if (t_[p_] == '-') ++p_;
    if (p_ >= t_.size()) return fail("unexpected end of input while parsing a number", p_);
    if (t_[p_] == '0') {
      ++p_;
    } else if (t_[p_] >= '1' && t_[p_] <= '9') {
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    } else {
      return fail("invalid number", p_);
    }
    if (p_ < t_.size() && t_[p_] == '.') {
      integral = false;
      ++p_;
      if (p_ >= t_.size() || t_[p_] < '0' || t_[p_] > '9') return fail("invalid number", p_);
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      integral = false;
      ++p_;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (p_ >= t_.size() || t_[p_] < '0' || t_[p_] > '9') return fail("invalid number", p_);
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    }
    const char* b = t_.data() + start;
    const char* e = t_.data() + p_;
    // Up to 18 digits always fit in 64 bits: such a number needs no conversion to be checked.
    if (!out && integral && p_ - start <= 18) return true;
    Value ignored;
    Value& result = out ? *out : ignored;
    if (integral) {
      std::int64_t i;
      if (auto r = std::from_chars(b, e, i); r.ec == std::errc() && r.ptr == e) {
        result = i;
        return true;
      }
      std::uint64_t u;
      if (*b != '-') {
        if (auto r = std::from_chars(b, e, u); r.ec == std::errc() && r.ptr == e) {
          result = u;
          return true;
        }
      }
    }
    double d = 0;
    auto r = std::from_chars(b, e, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Too small to represent reads as zero, as JSON.parse does; too large has no JSON form.
      // strtod reads LC_NUMERIC's decimal point, which GTK takes from the user's locale (a
      // comma in German); JSON's is always a full stop.
      static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", nullptr);
      errno = 0;
      d = strtod_l(std::string(b, e).c_str(), nullptr, c_numbers);
      if (std::isfinite(d) && std::fabs(d) < 1) {
        result = d;
        return true;
      }
      return fail("number out of range", start);
    }
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(d)) return fail("invalid number", start);
    result = d;
    return true;
  }

  bool hex4(unsigned& cp) {
    if (p_ + 4 > t_.size()) return fail("unexpected end of input while parsing a string", t_.size());
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      char c = t_[p_++];
      cp <<= 4;
      if (c >= '0' && c <= '9') cp |= c - '0';
      else if (c >= 'a' && c <= 'f') cp |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') cp |= c - 'A' + 10;
      else return fail("invalid escape", p_ - 1);
    }
    return true;
  }

  static void put_utf8(Sink& s, unsigned cp) {
    char bytes[4];
    const std::size_t n = encode_utf8(cp, bytes);
    for (std::size_t k = 0; k < n; ++k) s.put(bytes[k]);
  }

  // Length of a valid UTF-8 sequence at p, or 0.
  std::size_t utf8_len(std::size_t p) const {
    const Utf8Step step = decode_utf8_at(t_, p);
    return step.valid ? step.length : 0;
  }

  // Where a run of plain ASCII (no quote, backslash, control character or byte from 0x80 on)
  // that starts at `from` ends. Strings are most of a large payload's text, so they are looked
  // at eight bytes at a time: for each kind of byte, the usual test for a zero byte in a word
  // sets the top bit of every byte of that kind. A borrow can set it falsely, but only in bytes
  // after a true one, and the first set bit is what is used.
  std::size_t plain_run_end(std::size_t from) const {
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kOnes = 0x0101010101010101ull;
      constexpr std::uint64_t kTops = 0x8080808080808080ull;
      auto zero_bytes = [](std::uint64_t w) { return (w - kOnes) & ~w; };
      for (; i + 8 <= t_.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, t_.data() + i, 8);
        const std::uint64_t special = ((w - kOnes * 0x20) & ~w) | zero_bytes(w ^ (kOnes * '"')) |
                                      zero_bytes(w ^ (kOnes * '\\')) | w;
        if (special & kTops) return i + static_cast<std::size_t>(std::countr_zero(special & kTops) / 8);
      }
    }
    for (; i < t_.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(t_[i]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    }
    return i;
  }

  bool string(Sink s) {
    ++p_;  // opening quote
    for (;;) {
      // A run of plain ASCII goes in one piece.
      std::size_t run = plain_run_end(p_);
      s.put(t_.substr(p_, run - p_));
      p_ = run;
      if (p_ >= t_.size()) return fail("unexpected end of input while parsing a string", p_);
      unsigned char c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return fail("control character in string", p_);
      if (c == '\\') {
        ++p_;
        if (p_ >= t_.size()) return fail("unexpected end of input while parsing a string", p_);
        char e = t_[p_++];
        switch (e) {
          case '"': s.put('"'); break;
          case '\\': s.put('\\'); break;
          case '/': s.put('/'); break;
          case 'b': s.put('\b'); break;
          case 'f': s.put('\f'); break;
          case 'n': s.put('\n'); break;
          case 'r': s.put('\r'); break;
          case 't': s.put('\t'); break;
          case 'u': {
            unsigned cp;
            if (!hex4(cp)) return false;
            // A surrogate without its partner (JSON.stringify writes such strings) cannot be
            // UTF-8; it becomes U+FFFD, as invalid text does everywhere else.
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              std::size_t save = p_;
              unsigned lo = 0;
              if (p_ + 5 < t_.size() && t_[p_] == '\\' && t_[p_ + 1] == 'u') {
                p_ += 2;
                if (!hex4(lo)) return false;
              }
              if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              } else {
                cp = 0xFFFD;
                p_ = save;  // the next escape is read on its own
              }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              cp = 0xFFFD;
            }
            put_utf8(s, cp);
            break;
          }
          default: return fail("invalid escape", p_ - 1);
        }
        continue;
      }
      std::size_t n = utf8_len(p_);
      if (n == 0) return fail("invalid UTF-8 in string", p_);
      s.put(t_.substr(p_, n));
      p_ += n;
    }
  }

  bool array(Value* out, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep", p_);
    ++p_;
    Array a;
    skip_ws();
    if (p_ < t_.size() && t_[p_] == ']') {
      ++p_;
      if (out) *out = std::move(a);
      return true;
    }
    for (;;) {
      skip_ws();
      if (out) {
        Value v;
        if (!value(&v, depth)) return false;
        a.push_back(std::move(v));
      } else if (!value(nullptr, depth)) {
        return false;
      }
      skip_ws();
      if (p_ >= t_.size()) return fail("unexpected end of input while parsing a list", p_);
      if (t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (t_[p_] == ']') {
        ++p_;
        if (out) *out = std::move(a);
        return true;
      }
      return fail("expected `,` or `]`", p_);
    }
  }

  // An object, built into out; or, with out null, only checked, noting in `found` where the
  // values of the members named in `names` are.
  bool object(Value* out, int depth, std::span<const std::string_view> names = {}, Outline* found = nullptr) {
    if (depth > kMaxDepth) return fail("nesting too deep", p_);
    ++p_;
    std::size_t longest_name = 0;
    for (auto name : names) longest_name = std::max(longest_name, name.size());
    Object o;
    std::unordered_map<std::string, std::size_t> index;
    skip_ws();
    if (p_ < t_.size() && t_[p_] == '}') {
      ++p_;
      if (out) *out = std::move(o);
      return true;
    }
    for (;;) {
      skip_ws();
      if (p_ >= t_.size()) return fail("unexpected end of input while parsing an object", p_);
      if (t_[p_] != '"') return fail("key must be a string", p_);
      std::string key;
      Sink key_sink;
      if (out) key_sink = Sink{&key};
      else if (found) key_sink = Sink{&key, longest_name};
      if (!string(key_sink)) return false;
      skip_ws();
      if (p_ >= t_.size()) return fail("unexpected end of input while parsing an object", p_);
      if (t_[p_] != ':') return fail("expected `:`", p_);
      ++p_;
      skip_ws();
      if (!out) {
        std::size_t start = p_;
        if (!value(nullptr, depth)) return false;
        // A later member of the same name replaces an earlier one, as in parse().
        for (std::size_t i = 0; found && i < names.size(); ++i)
          if (key == names[i]) found->members[i] = t_.substr(start, p_ - start);
      } else {
        Value v;
        if (!value(&v, depth)) return false;
        // A repeated key keeps the last value, in the first key's position (as JSON.parse does).
        // Small objects are searched directly; larger ones get an index, so a page cannot make
        // parsing quadratic.
        if (o.size() < kIndexFrom) {
          auto same = std::find_if(o.begin(), o.end(), [&](const auto& m) { return m.first == key; });
          if (same != o.end()) {
            same->second = std::move(v);
          } else {
            o.emplace_back(std::move(key), std::move(v));
            if (o.size() == kIndexFrom)
              for (std::size_t i = 0; i < o.size(); ++i) index.emplace(o[i].first, i);
          }
        } else if (auto [it, fresh] = index.try_emplace(key, o.size()); !fresh) {
          o[it->second].second = std::move(v);
        } else {
          o.emplace_back(std::move(key), std::move(v));
        }
      }
      skip_ws();
      if (p_ >= t_.size()) return fail("unexpected end of input while parsing an object", p_);
      if (t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (t_[p_] == '}') {
        ++p_;
        if (out) *out = std::move(o);
        return true;
      }
      return fail("expected `,` or `}`", p_);
    }
  }
};

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).run(); }

Result<Outline> outline(std::string_view text, std::span<const std::string_view> names) {
  return Parser(text).run_outline(names);
}

void quote_to(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Runs that need no escape (all of most texts) are appended whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:  // the other control characters
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  quote_to(out, text);
  return out;
}

void serialize_to(std::string& out, const Value& value) {
  const auto& s = value.storage();
  switch (s.index()) {
    case 0: out += "null"; break;
    case 1: out += std::get<bool>(s) ? "true" : "false"; break;
    case 2: out += std::to_string(std::get<std::int64_t>(s)); break;
    case 3: out += std::to_string(std::get<std::uint64_t>(s)); break;
    case 4: {
      double d = std::get<double>(s);
      if (!std::isfinite(d)) {
        out += "null";
        break;
      }
      if (d == 0) {  // JSON.stringify writes -0 as 0
        out += '0';
        break;
      }
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      out.append(buf, r.ptr);
      break;
    }
    case 5: quote_to(out, std::get<std::string>(s)); break;
    case 6: {
      out += '[';
      bool first = true;
      for (const auto& v : std::get<Array>(s)) {
        if (!first) out += ',';
        first = false;
        serialize_to(out, v);
      }
      out += ']';
      break;
    }
    case 7: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : std::get<Object>(s)) {
        if (!first) out += ',';
        first = false;
        quote_to(out, k);
        out += ':';
        serialize_to(out, v);
      }
      out += '}';
      break;
    }
  }
}

std::string serialize(const Value& value) {
  std::string out;
  serialize_to(out, value);
  return out;
}

}  // namespace talvo::support::json
