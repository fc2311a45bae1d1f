/*
 * Turns a URL pattern string into a regular expression and a normalised pattern text for every URL
 * component, then matches parsed URLs against them. The constructor string is split into component
 * texts, gaps are filled from the base URL or with "*", and every text is tokenized, parsed into
 * parts and compiled. The protocol is compiled first, because whether it can match a special
 * scheme decides how the hostname and pathname are encoded. Matching runs component by component,
 * so the component index order is shared by the compiled array, the URL's values and the result
 * fields.
 */
#include "support/url_pattern.hpp"

#include <functional>
#include <map>

namespace talvo::support {
namespace {

// Thrown inside this file only; create() turns it into an error value.
struct PatternError {
  std::string message;
};
[[noreturn]] void fail(std::string message) { throw PatternError{std::move(message)}; }

// ---------------------------------------------------------------- tokenizer

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

// The value of a Name, Regexp or EscapedChar token leaves out the ':', the parentheses or the
// backslash. Code that needs the source text must therefore cut it from the input by index, as
// component_string() does.
struct Token {
  TokenType type;
  std::size_t index;  // where the token starts in the input
  std::string value;
};

// Strict, used for component patterns, fails at the first malformed construct. Lenient, used to
// split a constructor string, records an InvalidChar token and goes on.
enum class TokenizePolicy { Strict, Lenient };

// With first set, digits are refused, so ":1" does not start a name. generate_pattern_string
// passes false to ask whether a character would prolong a name written just before it.
bool is_name_code_point(unsigned char c, bool first) {
  // ASCII identifier characters; every non-ASCII byte is taken as part of a name, standing
  // in for the Unicode ID_Start / ID_Continue tables.
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_') return true;
  return !first && c >= '0' && c <= '9';
}

// Scans bytes from left to right and closes the list with an End token whose index is the input
// length. For "/:id(\d+)?" the tokens are Char "/" at 0, Name "id" at 1, Regexp "\d+" at 4,
// OtherModifier "?" at 9 and End at 10.
std::vector<Token> tokenize(std::string_view input, TokenizePolicy policy) {
  std::vector<Token> tokens;
  std::size_t index = 0;
  const std::size_t length = input.size();
  // The token is stored before index moves, so it records its own start and not that of the next
  // token.
  auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_len) {
    tokens.push_back({type, index, std::string(input.substr(value_pos, value_len))});
    index = next;
  };
  auto add_default = [&](TokenType type, std::size_t next, std::size_t value_pos) {
    add(type, next, value_pos, next - value_pos);
  };
  // In the lenient case this has already moved index to next, so a caller has to go straight back
  // to the outer loop.
  auto error = [&](std::size_t next, std::size_t value_pos, const char* why) {
    if (policy == TokenizePolicy::Strict) fail(std::string("invalid URL pattern: ") + why);
    add_default(TokenType::InvalidChar, next, value_pos);
  };

  while (index < length) {
    unsigned char c = static_cast<unsigned char>(input[index]);
    std::size_t next = index + 1;
    if (c == '*') { add_default(TokenType::Asterisk, next, index); continue; }
    if (c == '+' || c == '?') { add_default(TokenType::OtherModifier, next, index); continue; }
    if (c == '\\') {
      if (index == length - 1) { error(next, index, "trailing backslash"); continue; }
      // One byte is taken after the backslash. If it begins a multi-byte character, the remaining
      // bytes follow as Char tokens and the parser joins them again in its literal text.
      add(TokenType::EscapedChar, next + 1, next, 1);
      continue;
    }
    if (c == '{') { add_default(TokenType::Open, next, index); continue; }
    if (c == '}') { add_default(TokenType::Close, next, index); continue; }
    if (c == ':') {
      std::size_t pos = next, start = next;
      while (pos < length && is_name_code_point(static_cast<unsigned char>(input[pos]), pos == start)) ++pos;
      if (pos <= start) { error(start, index, "':' without a group name"); continue; }
      add(TokenType::Name, pos, start, pos - start);
      continue;
    }
    if (c == '(') {
      // Counts open parentheses, including the one just read. The group ends where the count
      // returns to zero.
      int depth = 1;
      std::size_t pos = next, start = next;
      bool bad = false;
      while (pos < length) {
        unsigned char rc = static_cast<unsigned char>(input[pos]);
        // The errors in this loop resume at start, so in lenient mode just the "(" becomes invalid
        // and the text after it is tokenized afresh. The break leaves the inner loop alone, hence
        // the flag for the outer one.
        if (rc >= 0x80) { error(start, index, "non-ASCII character in a regexp group"); bad = true; break; }
        if (pos == start && rc == '?') { error(start, index, "regexp group starting with '?'"); bad = true; break; }
        if (rc == '\\') {
          if (pos == length - 1) { error(start, index, "trailing backslash in a regexp group"); bad = true; break; }
          if (static_cast<unsigned char>(input[pos + 1]) >= 0x80) {
            error(start, index, "non-ASCII character in a regexp group");
            bad = true;
            break;
          }
          // Steps over the escaped character as well, so that "\)" does not close the group.
          pos += 2;
          continue;
        }
        if (rc == ')') {
          if (--depth == 0) { ++pos; break; }
        } else if (rc == '(') {
          ++depth;
          if (pos == length - 1) { error(start, index, "unclosed regexp group"); bad = true; break; }
          // A nested group has to begin with "(?", as in "(?:a|b)". A plain nested group would add
          // a capture that has no entry in the name list and shift the names of the groups after
          // it.
          if (input[pos + 1] != '?') { error(start, index, "nested capturing group in a regexp group"); bad = true; break; }
        }
        ++pos;
      }
      if (bad) continue;
      if (depth != 0) { error(start, index, "unclosed regexp group"); continue; }
      // pos is one past the closing parenthesis, which the length leaves out. For "(ab)" at index
      // 0, start is 1, pos is 4 and the length is 2.
      std::size_t len = pos - start - 1;
      if (len == 0) { error(start, index, "empty regexp group"); continue; }
      add(TokenType::Regexp, pos, start, len);
      continue;
    }
    add_default(TokenType::Char, next, index);
  }
  // Added even for empty input, so the list is never empty and both parsers can rely on a last End
  // token.
  tokens.push_back({TokenType::End, index, ""});
  return tokens;
}

// ---------------------------------------------------------------- pattern parser

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

// One element of a parsed pattern: literal text, or a matching group with the text that belongs to
// it. Literal parts leave name, prefix and suffix empty.
struct Part {
  PartType type;
  // Encoded literal text for FixedText and the regexp source for Regexp. It stays empty for both
  // wildcard types, whose expression depends on the options.
  std::string value;
  Modifier modifier = Modifier::None;
  // Groups without a name in the pattern get a decimal number. A written name cannot start with a
  // digit, so the first character tells the two kinds apart and they cannot collide.
  std::string name;
  // Encoded text that is matched together with the group but not captured. It is repeated or
  // omitted along with the group under a modifier.
  std::string prefix;
  std::string suffix;
};

// The delimiter is the character a segment wildcard stops at. The prefix is the character which,
// standing right before a group, becomes part of that group.
struct Options {
  std::string delimiter;  // at most one character
  std::string prefix;
};
const Options kDefaultOptions{"", ""};
// A group in a hostname stops at a dot, but a dot before it stays literal text, so making the
// group optional does not make the dot optional.
const Options kHostnameOptions{".", ""};
const Options kPathnameOptions{"/", "/"};

using Encoder = std::function<std::string(std::string_view)>;

// Also the text by which add_part recognises a written "(.*)" as a full wildcard.
constexpr std::string_view kFullWildcard = ".*";

// Puts a backslash before every character of `s` that is one of `special`.
std::string backslash_escape(std::string_view s, std::string_view special) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string escape_regexp(std::string_view s) { return backslash_escape(s, ".+*?^${}()[]|/\\"); }

// For "/" this gives "[^\/]+?", and for no delimiter "[^]+?". That text is compared with written
// groups and printed in pattern strings, whereas generate_regexp builds its own form.
std::string segment_wildcard(const Options& o) { return "[^" + escape_regexp(o.delimiter) + "]+?"; }

// None gives an empty string, so callers can append the result without testing for a modifier.
const char* modifier_text(Modifier m) {
  switch (m) {
    case Modifier::Optional: return "?";
    case Modifier::ZeroOrMore: return "*";
    case Modifier::OneOrMore: return "+";
    default: return "";
  }
}

// Turns the tokens of one component into parts. Neighbouring literal characters gather in pending_
// and are encoded together once a group or the end is reached. The token pointers passed around
// point into tokens_, which does not change after construction.
class PatternParser {
 public:
  // Tokenizing happens here, so constructing the parser can already throw. The options and the
  // encoder are kept by reference and must outlive the parser.
  PatternParser(std::string_view input, const Options& options, const Encoder& encode)
      : tokens_(tokenize(input, TokenizePolicy::Strict)), options_(options), encode_(encode),
        segment_wildcard_(segment_wildcard(options)) {}

  // Can be run once, since it moves the parts out. For "/books/:id?" with the pathname options,
  // "/books" gathers as literal text, then the second "/" and the name are taken together, giving
  // FixedText "/books" and an optional segment wildcard "id" with prefix "/".
  std::vector<Part> parse() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_token = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_token) {
        std::string prefix = char_token ? char_token->value : "";
        // A character before a group belongs to it only if it is the prefix of the options.
        // Otherwise, as with the "a" in "a:id", it returns to the literal text.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        flush_pending();
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_token, "", modifier);
        continue;
      }
      // The Char token was already consumed above, so it has to be used here or it would be lost.
      const Token* fixed = char_token ? char_token : try_consume(TokenType::EscapedChar);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::Open)) {
        // Inside braces any literal text can be prefix or suffix. Without a group in between, this
        // call takes all the text and the suffix comes out empty.
        std::string prefix = consume_text();
        const Token* name = try_consume(TokenType::Name);
        const Token* regexp = try_consume_regexp_or_wildcard(name);
        std::string suffix = consume_text();
        consume_required(TokenType::Close, "'{' without a matching '}'");
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name, regexp, suffix, modifier);
        continue;
      }
      // Nothing that can start a part is left, so this must be the end. A stray '}' or a modifier
      // with nothing before it fails here, and consuming End moves index_ past the list, which
      // stops the loop.
      flush_pending();
      consume_required(TokenType::End, "unexpected character in URL pattern");
    }
    return std::move(parts_);
  }

 private:
  // Advances only on a match. On nullptr the position is unchanged, so callers can try one type
  // after another.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* t = try_consume(TokenType::OtherModifier);
    return t ? t : try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    const Token* t = try_consume(TokenType::Regexp);
    // After a name the asterisk is left for try_consume_modifier, so ":id*" is a repeated group
    // and not a group followed by a wildcard.
    if (!name && !t) t = try_consume(TokenType::Asterisk);
    return t;
  }
  void consume_required(TokenType type, const char* why) {
    if (!try_consume(type)) fail(std::string("invalid URL pattern: ") + why);
  }
  // Stops at anything but plain or escaped characters. In "{a+}" it stops at the "+", and the
  // check for the closing brace then fails.
  std::string consume_text() {
    std::string out;
    while (true) {
      const Token* t = try_consume(TokenType::Char);
      if (!t) t = try_consume(TokenType::EscapedChar);
      if (!t) break;
      out += t->value;
    }
    return out;
  }
  // Encodes the whole run in one call, because encoders such as the pathname one work on more than
  // single characters. Nothing is added for an empty run, so no empty literal parts arise.
  void flush_pending() {
    if (pending_.empty()) return;
    parts_.push_back({PartType::FixedText, encode_(pending_), Modifier::None, "", "", ""});
    pending_.clear();
  }
  // Builds a part from the pieces parse() collected. Null tokens mean that the pattern had no
  // name, no regexp or wildcard, or no modifier.
  void add_part(const std::string& prefix, const Token* name_token, const Token* regexp_token,
                const std::string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::None;
    if (modifier_token) {
      if (modifier_token->value == "?") modifier = Modifier::Optional;
      else if (modifier_token->value == "*") modifier = Modifier::ZeroOrMore;
      else if (modifier_token->value == "+") modifier = Modifier::OneOrMore;
    }
    // Braces without group or modifier have no effect, so their text joins the surrounding run:
    // "{a}b" ends up as the single literal "ab".
    if (!name_token && !regexp_token && modifier == Modifier::None) {
      pending_ += prefix;
      return;
    }
    // Earlier literal text has to enter the list first, or the parts would be out of order.
    flush_pending();
    if (!name_token && !regexp_token) {
      // Empty braces with a modifier, "{}?", add nothing.
      if (prefix.empty()) return;
      parts_.push_back({PartType::FixedText, encode_(prefix), modifier, "", "", ""});
      return;
    }
    std::string regexp_value;
    if (!regexp_token) regexp_value = segment_wildcard_;
    else if (regexp_token->type == TokenType::Asterisk) regexp_value = std::string(kFullWildcard);
    else regexp_value = regexp_token->value;
    PartType type = PartType::Regexp;
    // The type follows from the text, not from how the group was written. In a pathname ":id" and
    // ":id([^\/]+?)" therefore give the same part, as do "*" and "(.*)".
    if (regexp_value == segment_wildcard_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcard) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) name = name_token->value;
    else name = std::to_string(next_numeric_name_++);
    // Literal parts have an empty name, which can never equal the non-empty name being added.
    for (const auto& p : parts_)
      if (p.name == name) fail("invalid URL pattern: duplicate group name '" + name + "'");
    parts_.push_back({type, regexp_value, modifier, name, encode_(prefix), encode_(suffix)});
  }

  std::vector<Token> tokens_;
  const Options& options_;
  const Encoder& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  // Literal text as written, not yet encoded.
  std::string pending_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

// The regular expression of a part list, in the standard's form with two departures:
// - the any-character class "[^]" (the segment wildcard with no delimiter) is written
//   "[\s\S]", which more regular expression engines read the same way;
// - a repeated wildcard with neither prefix nor suffix is one repeated class, "([^/]*)"
//   rather than "((?:[^/]+?)*)", and "(.*)" rather than "((?:.*)*)". Each pair accepts
//   the same texts and captures the same; the flat form is the smaller program.
std::pair<std::string, std::vector<std::string>> generate_regexp(const std::vector<Part>& parts, const Options& o) {
  // For "/" this is "[^\/]". The bare class is kept apart from its "+?" so that the flat repeated
  // form below can put its own modifier on it.
  std::string segment_class = o.delimiter.empty() ? std::string("[\\s\\S]") : "[^" + escape_regexp(o.delimiter) + "]";
  std::string seg = segment_class + "+?";
  // Anchored at both ends, so a pattern has to match the whole component and not a piece of it.
  std::string r = "^";
  std::vector<std::string> names;
  for (const auto& part : parts) {
    if (part.type == PartType::FixedText) {
      // Under a modifier the literal needs a non-capturing group, so that the modifier covers the
      // whole text: "ab" with "+" becomes "(?:ab)+".
      if (part.modifier == Modifier::None) r += escape_regexp(part.value);
      else r += "(?:" + escape_regexp(part.value) + ")" + modifier_text(part.modifier);
      continue;
    }
    // Names are pushed in the order in which the capturing groups are written, and exec() pairs
    // them with captures by position. Any other group added here must be non-capturing.
    names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::SegmentWildcard) value = seg;
    else if (part.type == PartType::FullWildcard) value = std::string(kFullWildcard);
    bool single = part.modifier == Modifier::None || part.modifier == Modifier::Optional;
    // Without prefix and suffix the group stands alone. For a repeated full wildcard "*" and "+"
    // give the same expression, since ".*" already accepts empty text.
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) r += "(" + value + ")" + modifier_text(part.modifier);
      else if (part.type == PartType::SegmentWildcard) r += "(" + segment_class + modifier_text(part.modifier) + ")";
      else if (part.type == PartType::FullWildcard) r += "(" + value + ")";
      else r += "((?:" + value + ")" + modifier_text(part.modifier) + ")";
      continue;
    }
    std::string pre = escape_regexp(part.prefix), suf = escape_regexp(part.suffix);
    if (single) {
      // Prefix and suffix stand outside the capture but under the modifier. An optional "/:id"
      // thus drops the slash together with the value and captures the value without the slash.
      r += "(?:" + pre + "(" + value + ")" + suf + ")" + modifier_text(part.modifier);
      continue;
    }
    // The capture spans every repetition and the suffix and prefix between them. With "/:path+"
    // the text "/a/b/c" matches and captures "a/b/c". This form needs at least one repetition, so
    // "*" makes the whole of it optional.
    r += "(?:" + pre + "((?:" + value + ")(?:" + suf + pre + "(?:" + value + "))*)" + suf + ")";
    if (part.modifier == Modifier::ZeroOrMore) r += "?";
  }
  r += "$";
  return {r, names};
}

std::string escape_pattern_string(std::string_view s);

// The normalised pattern text of a part list, as the component's pattern string.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& o) {
  // Writes the short form where it can and adds braces where parsing the text again would
  // otherwise give different parts.
  std::string r;
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* prev = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) r += escape_pattern_string(part.value);
      else r += "{" + escape_pattern_string(part.value) + "}" + modifier_text(part.modifier);
      continue;
    }
    bool custom_name = !part.name.empty() && !is_digit(part.name[0]);
    // A suffix, or a prefix other than the implied one, can be expressed only inside braces.
    bool grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != o.prefix);
    // A bare ":name" is ended by whatever follows it. Before literal "x", ":id" must be written
    // "{:id}x" or the name would read "idx". Before an unnamed group it needs braces too, or that
    // group would be taken as its own regexp or modifier.
    if (!grouping && custom_name && part.type == PartType::SegmentWildcard && part.modifier == Modifier::None && next &&
        next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText)
        grouping = !next->value.empty() && is_name_code_point(static_cast<unsigned char>(next->value[0]), false);
      else
        grouping = !next->name.empty() && is_digit(next->name[0]);
    }
    // Literal text ending in the prefix character would lend that character to the group after it.
    // The pathname "/{:id}" therefore keeps its braces, so that the slash stays literal.
    if (!grouping && part.prefix.empty() && prev && prev->type == PartType::FixedText && !prev->value.empty() &&
        !o.prefix.empty() && prev->value.back() == o.prefix[0])
      grouping = true;
    if (grouping) r += "{";
    r += escape_pattern_string(part.prefix);
    if (custom_name) r += ":" + part.name;
    if (part.type == PartType::Regexp) {
      // Written as it is, because the value is regexp source and escaping it would change its
      // meaning.
      r += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      // An unnamed segment wildcard has no shorthand, so its regexp is spelled out. add_part turns
      // that text back into the same type.
      r += "(" + segment_wildcard(o) + ")";
    } else if (part.type == PartType::FullWildcard) {
      // A bare "*" right after another group would be read as that group's modifier. It is used
      // after literal text, after a part that already has a modifier, inside braces or behind its
      // own prefix, and at the start. Elsewhere "(.*)" is written.
      if (!custom_name && (!prev || prev->type == PartType::FixedText || prev->modifier != Modifier::None || grouping ||
                           !part.prefix.empty()))
        r += "*";
      else
        r += "(.*)";
    }
    // The backslash ends the name. The name "id" with the suffix "px" is written "{:id\px}", as
    // without it the name would read "idpx".
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_name_code_point(static_cast<unsigned char>(part.suffix[0]), false))
      r += "\\";
    r += escape_pattern_string(part.suffix);
    if (grouping) r += "}";
    r += modifier_text(part.modifier);
  }
  return r;
}

// ---------------------------------------------------------------- canonicalisation

const char* const kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

// Puts the text in front of a throwaway URL and reads the scheme back in normal form. Encoders get
// separate pieces of literal text: for "http{s}?" this runs once on "http" and once on "s".
std::string canonicalize_protocol(std::string_view value) {
  if (value.empty()) return {};
  auto url = parse_url(std::string(value) + "://dummy.invalid/");
  if (!url) fail("invalid URL pattern: bad protocol '" + std::string(value) + "'");
  return url->scheme();
}

// Borrows the percent-encoding of the URL setter by way of a blank record, so pattern text is
// encoded as the setter would encode it.
std::string canonicalize_username(std::string_view value) {
  if (value.empty()) return {};
  Url dummy;
  dummy.set_username(value);
  return dummy.username();
}

std::string canonicalize_password(std::string_view value) {
  if (value.empty()) return {};
  Url dummy;
  dummy.set_password(value);
  return dummy.password();
}

// Host names of special schemes are lower-cased and IPv4-normalised like the URLs they are
// matched against; other schemes keep opaque hosts.
std::string canonicalize_hostname(std::string_view value, bool special) {
  if (value.empty()) return {};
  // The scheme of the starting record selects the host rules: an https record gives those of
  // special schemes, a blank one the opaque-host rules.
  Url dummy = special ? parse_url("https://dummy.invalid/").value() : Url();
  if (!parse_url_component(value, dummy, UrlState::Hostname))
    fail("invalid URL pattern: bad hostname '" + std::string(value) + "'");
  return dummy.host().value_or("");
}

// Checks and lower-cases characters one at a time, because the value may be just a piece of an
// address, such as the text before a group, which the host parser could not read alone.
std::string canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') fail("invalid URL pattern: bad IPv6 hostname");
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return out;
}

std::string canonicalize_port(std::string_view value, std::string_view protocol) {
  if (value.empty()) return {};
  Url dummy;
  // With a protocol, the scheme's default port comes back as an empty string. With none, as
  // create() calls it, "80" stays "80". A protocol that does not parse is treated like a missing
  // one.
  if (!protocol.empty()) {
    if (auto u = parse_url(std::string(protocol) + "://dummy.invalid/")) dummy = *u;
  }
  if (!parse_url_component(value, dummy, UrlState::Port))
    fail("invalid URL pattern: bad port '" + std::string(value) + "'");
  return dummy.port() ? std::to_string(*dummy.port()) : std::string();
}

std::string canonicalize_pathname(std::string_view value) {
  if (value.empty()) return {};
  bool leading_slash = value[0] == '/';
  // Text after a group may lack a leading slash, which the path parser would add. The "/-" in
  // front is removed again below. Its "-" also keeps a leading ".." from being read as a dot
  // segment, so ".." goes in as "/-.." and comes back unchanged.
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  Url dummy;
  if (!parse_url_component(modified, dummy, UrlState::PathStart)) fail("invalid URL pattern: bad pathname");
  std::string result = dummy.path();
  // Dot segments inside the value can remove the "-" segment and leave a path shorter than two
  // characters, for which substr(2) would throw.
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

std::string canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return {};
  Url dummy = parse_url("a:").value();  // an empty opaque path
  if (!parse_url_component(value, dummy, UrlState::OpaquePath)) fail("invalid URL pattern: bad pathname");
  return dummy.path();
}

std::string canonicalize_search(std::string_view value) {
  if (value.empty()) return {};
  Url dummy;
  if (!parse_url_component(value, dummy, UrlState::Query)) fail("invalid URL pattern: bad search");
  return dummy.query().value_or("");
}

std::string canonicalize_hash(std::string_view value) {
  if (value.empty()) return {};
  Url dummy;
  if (!parse_url_component(value, dummy, UrlState::Fragment)) fail("invalid URL pattern: bad hash");
  return dummy.fragment().value_or("");
}

// ---------------------------------------------------------------- init records

enum Field { FProtocol, FUsername, FPassword, FHostname, FPort, FPathname, FSearch, FHash, kFieldCount };

// An absent field and an empty one differ. Absent means unspecified, to be filled from the base
// URL or with "*", while an empty string matches only an empty component.
struct Init {
  std::array<std::optional<std::string>, kFieldCount> f;
  std::optional<std::string> base_url;
  bool has(Field x) const { return f[x].has_value(); }
};

// Covers the characters the tokenizer gives a meaning, so the escaped text comes back as plain
// literal text when tokenized.
std::string escape_pattern_string(std::string_view s) { return backslash_escape(s, "+*?:{}()\\"); }

// The pattern forms "\/" and "{/" count as well, since their text also begins with a slash.
bool is_absolute_pathname(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '/') return true;
  if (s.size() < 2) return false;
  return (s[0] == '\\' || s[0] == '{') && s[1] == '/';
}

// "process a URLPatternInit" for the pattern type: values are kept as pattern text, and
// what comes from a base URL is escaped so that it matches literally.
Init process_init(const Init& init) {
  // Fields that neither init nor the base supplies stay absent here, and create() turns them into
  // "*". The base's username and password are not carried over.
  Init result;
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = parse_url(*init.base_url);
    if (!parsed) fail("invalid URL pattern: bad base URL: " + parsed.error());
    base = std::move(*parsed);
    bool any_of_php = init.has(FProtocol) || init.has(FHostname) || init.has(FPort);
    if (!init.has(FProtocol)) result.f[FProtocol] = escape_pattern_string(base->scheme());
    if (!init.has(FProtocol) && !init.has(FHostname))
      result.f[FHostname] = escape_pattern_string(base->host().value_or(""));
    // A base without a port gives an empty string, not an absent field, so the pattern asks for
    // the default port and does not accept every port.
    if (!any_of_php) result.f[FPort] = base->port() ? std::to_string(*base->port()) : std::string();
    if (!any_of_php && !init.has(FPathname)) result.f[FPathname] = escape_pattern_string(base->path());
    if (!any_of_php && !init.has(FPathname) && !init.has(FSearch))
      result.f[FSearch] = escape_pattern_string(base->query().value_or(""));
    if (!any_of_php && !init.has(FPathname) && !init.has(FSearch) && !init.has(FHash))
      result.f[FHash] = escape_pattern_string(base->fragment().value_or(""));
  }
  if (init.has(FProtocol)) {
    std::string v = *init.f[FProtocol];
    // Accepts the protocol with its colon, so "https:" and "https" give the same result.
    if (!v.empty() && v.back() == ':') v.pop_back();
    result.f[FProtocol] = v;
  }
  for (Field x : {FUsername, FPassword, FHostname, FPort})
    if (init.has(x)) result.f[x] = init.f[x];
  if (init.has(FPathname)) {
    std::string pathname = *init.f[FPathname];
    // A relative pathname replaces what follows the last slash of the base path: "c" against
    // "/a/b" becomes "/a/c". The base part is escaped first, and the given part keeps its pattern
    // syntax.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname)) {
      std::string base_path = escape_pattern_string(base->path());
      auto slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    result.f[FPathname] = pathname;
  }
  if (init.has(FSearch)) {
    std::string v = *init.f[FSearch];
    if (!v.empty() && v[0] == '?') v.erase(0, 1);
    result.f[FSearch] = v;
  }
  if (init.has(FHash)) {
    std::string v = *init.f[FHash];
    if (!v.empty() && v[0] == '#') v.erase(0, 1);
    result.f[FHash] = v;
  }
  return result;
}

// ---------------------------------------------------------------- constructor string

struct CompiledPiece {
  std::string pattern;
  std::string source;
  Regexp regexp;
  // Entry i names capture i of regexp.
  std::vector<std::string> names;
  bool has_regexp_groups = false;
};

// Takes one component's text through parser, regexp and pattern string. Both results come from the
// same encoded parts. The parser lives within this call, so a temporary Encoder made from a plain
// function lasts long enough.
CompiledPiece compile_component(std::string_view input, const Encoder& encode, const Options& options,
                                bool ignore_case) {
  PatternParser parser(input, options, encode);
  auto parts = parser.parse();
  auto [source, names] = generate_regexp(parts, options);
  CompiledPiece out;
  out.pattern = generate_pattern_string(parts, options);
  out.source = source;
  out.names = std::move(names);
  // A written "(.*)" does not count, because the parser has already turned it into a wildcard
  // part.
  for (const auto& p : parts)
    if (p.type == PartType::Regexp) out.has_regexp_groups = true;
  // The tokenizer checks how a group is delimited, not its regexp syntax, so a bad expression such
  // as "(a{2,1})" shows up here.
  auto regexp = Regexp::compile(out.source, ignore_case);
  if (!regexp)
    fail("invalid URL pattern: the regular expression of '" + std::string(input) + "' does not compile: " +
         regexp.error());
  out.regexp = std::move(*regexp);
  return out;
}

// One matching scheme is enough. "http{s}?" therefore counts as special, and so does "*".
bool matches_special_scheme(const CompiledPiece& protocol) {
  for (const char* s : kSpecialSchemes)
    if (protocol.regexp.matches(s)) return true;
  return false;
}

// Init lasts until it is known whether the string has a protocol. Authority lasts until it is
// known whether the text holds credentials or starts with the hostname. Neither has a field of its
// own.
enum class CsState { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input)
      : input_(input), tokens_(tokenize(input, TokenizePolicy::Lenient)) {}

  Init parse() {
    while (token_index_ < tokens_.size()) {
      // rewind() and change_state() set this to 0 because they have already placed token_index_.
      // Without the reset here the loop would stand still after them.
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::End) {
        // No protocol was found, so the string is relative. It is read again from the start as
        // hash, search or pathname, depending on its first token.
        if (state_ == CsState::Init) {
          rewind();
          if (is_hash_prefix()) change_state(CsState::Hash, 1);
          else if (is_search_prefix()) change_state(CsState::Search, 1);
          else change_state(CsState::Pathname, 0);
          token_index_ += token_increment_;
          continue;
        }
        // The string ended without "@" or "/", so everything since the authority began is read
        // again as the hostname.
        if (state_ == CsState::Authority) {
          rewind();
          state_ = CsState::Hostname;
          token_index_ += token_increment_;
          continue;
        }
        change_state(CsState::Done, 0);
        break;
      }
      // Text inside braces never starts a new component, so a "/" or ":" in a group leaves the
      // current component whole.
      if (tokens_[token_index_].type == TokenType::Open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case CsState::Init:
          if (is_char(token_index_, ":")) {
            rewind();
            state_ = CsState::Protocol;
          }
          break;
        case CsState::Protocol:
          if (is_char(token_index_, ":")) {
            // Must run before change_state(), which moves component_start_ and would leave
            // component_string() without the protocol's text.
            compute_special_flag();
            CsState next = CsState::Pathname;
            std::size_t skip = 1;
            // After "//" an authority follows. A special scheme gets one even without slashes, as
            // in "https:example.com", while for another scheme, as in "data:foo", the rest is the
            // pathname.
            if (is_char(token_index_ + 1, "/") && is_char(token_index_ + 2, "/")) {
              next = CsState::Authority;
              skip = 3;
            } else if (special_) {
              next = CsState::Authority;
            }
            change_state(next, skip);
          }
          break;
        case CsState::Authority:
          if (is_char(token_index_, "@")) {
            rewind();
            state_ = CsState::Username;
          } else if (is_char(token_index_, "/") || is_search_prefix() || is_hash_prefix()) {
            rewind();
            state_ = CsState::Hostname;
          }
          break;
        case CsState::Username:
          if (is_char(token_index_, ":")) change_state(CsState::Password, 1);
          else if (is_char(token_index_, "@")) change_state(CsState::Hostname, 1);
          break;
        case CsState::Password:
          if (is_char(token_index_, "@")) change_state(CsState::Hostname, 1);
          break;
        case CsState::Hostname:
          // Counts brackets so that the colons of "[::1]" are not taken for the start of a port.
          if (is_char(token_index_, "[")) ++ipv6_depth_;
          else if (is_char(token_index_, "]")) --ipv6_depth_;
          else if (is_char(token_index_, ":") && ipv6_depth_ == 0) change_state(CsState::Port, 1);
          else if (is_char(token_index_, "/")) change_state(CsState::Pathname, 0);
          else if (is_search_prefix()) change_state(CsState::Search, 1);
          else if (is_hash_prefix()) change_state(CsState::Hash, 1);
          break;
        case CsState::Port:
          if (is_char(token_index_, "/")) change_state(CsState::Pathname, 0);
          else if (is_search_prefix()) change_state(CsState::Search, 1);
          else if (is_hash_prefix()) change_state(CsState::Hash, 1);
          break;
        case CsState::Pathname:
          if (is_search_prefix()) change_state(CsState::Search, 1);
          else if (is_hash_prefix()) change_state(CsState::Hash, 1);
          break;
        case CsState::Search:
          if (is_hash_prefix()) change_state(CsState::Hash, 1);
          break;
        case CsState::Hash:
        case CsState::Done:
          break;
      }
      token_index_ += token_increment_;
    }
    // A hostname without a port means the default port. Left absent, the field would become "*"
    // and accept every port.
    if (result_.has(FHostname) && !result_.has(FPort)) result_.f[FPort] = "";
    return result_;
  }

 private:
  // Indexes past the end give the End token, so looking ahead to "//" needs no bounds check.
  const Token& safe_token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }
  bool is_char(std::size_t i, std::string_view value) const {
    const Token& t = safe_token(i);
    if (t.value != value) return false;
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
  }
  bool is_search_prefix() const {
    if (is_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    // An unescaped "?" is tokenized as a modifier. It starts the search unless the token before it
    // could carry a modifier: "/a?b" has a search, whereas in "/:id?" the "?" makes the group
    // optional.
    if (token_index_ == 0) return true;
    auto prev = safe_token(token_index_ - 1).type;
    return !(prev == TokenType::Name || prev == TokenType::Regexp || prev == TokenType::Close ||
             prev == TokenType::Asterisk);
  }
  bool is_hash_prefix() const { return is_char(token_index_, "#"); }
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  // Cuts the source text by token positions instead of joining token values, which would lose
  // backslashes, colons and parentheses. The current token is not included.
  std::string component_string() const {
    std::size_t start = safe_token(component_start_).index;
    std::size_t end = tokens_[token_index_].index;
    return std::string(input_.substr(start, end - start));
  }
  static int field_of(CsState s) {
    switch (s) {
      case CsState::Protocol: return FProtocol;
      case CsState::Username: return FUsername;
      case CsState::Password: return FPassword;
      case CsState::Hostname: return FHostname;
      case CsState::Port: return FPort;
      case CsState::Pathname: return FPathname;
      case CsState::Search: return FSearch;
      case CsState::Hash: return FHash;
      default: return -1;
    }
  }
  // Stores the text of the component that ends here, then skips the delimiter tokens and starts
  // the next component after them.
  void change_state(CsState next, std::size_t skip) {
    if (int f = field_of(state_); f >= 0) result_.f[f] = component_string();
    if (state_ != CsState::Init && next != CsState::Done) {
      auto in = [](CsState s, std::initializer_list<CsState> l) {
        for (auto x : l)
          if (x == s) return true;
        return false;
      };
      using S = CsState;
      if (in(state_, {S::Protocol, S::Authority, S::Username, S::Password}) &&
          in(next, {S::Port, S::Pathname, S::Search, S::Hash}) && !result_.has(FHostname))
        result_.f[FHostname] = "";
      if (in(state_, {S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port}) &&
          in(next, {S::Search, S::Hash}) && !result_.has(FPathname))
        result_.f[FPathname] = special_ ? "/" : "";
      if (in(state_, {S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port, S::Pathname}) &&
          next == S::Hash && !result_.has(FSearch))
        result_.f[FSearch] = "";
    }
    state_ = next;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }
  // Compiles the protocol text early just for this question, so an invalid protocol already fails
  // here.
  void compute_special_flag() {
    auto piece = compile_component(component_string(), canonicalize_protocol, kDefaultOptions, false);
    special_ = matches_special_scheme(piece);
  }

  // A view, so the string passed to the constructor must stay alive until parse() returns.
  std::string_view input_;
  std::vector<Token> tokens_;
  Init result_;
  // An index into tokens_, not a byte offset into the input.
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  int group_depth_ = 0;
  int ipv6_depth_ = 0;
  bool special_ = false;
  CsState state_ = CsState::Init;
};

// The opening bracket may also be escaped or stand first in a group, as in "\[" and "{[".
bool is_ipv6_pattern(std::string_view s) {
  if (s.size() < 2) return false;
  if (s[0] == '[') return true;
  return (s[0] == '{' || s[0] == '\\') && s[1] == '[';
}

}  // namespace

struct UrlPatternCompiler {
  static void set(UrlPattern& p, UrlPattern::Component c, CompiledPiece piece) {
    auto& dst = p.components_[c];
    dst.pattern_string = std::move(piece.pattern);
    dst.regexp_source = std::move(piece.source);
    dst.regexp = std::move(piece.regexp);
    dst.group_names = std::move(piece.names);
    dst.has_regexp_groups = piece.has_regexp_groups;
  }

  static Result<UrlPattern> create(std::string_view input, std::optional<std::string_view> base_url,
                                   UrlPatternOptions options) {
    // Only PatternError becomes an error value. Other exceptions, such as std::bad_alloc, pass
    // through to the caller.
    try {
      Init init = ConstructorStringParser(input).parse();
      if (!base_url && !init.has(FProtocol))
        fail("invalid URL pattern: a relative pattern needs a base URL");
      if (base_url) init.base_url = std::string(*base_url);
      Init processed = process_init(init);
      // From here on every field holds a value, which the dereferences below rely on.
      for (auto& f : processed.f)
        if (!f) f = "*";
      auto& protocol_text = *processed.f[FProtocol];
      auto& port_text = *processed.f[FPort];
      // A parsed URL reports no port when it has the default one, so the pattern "https" with port
      // "443" has to ask for an empty port or it could not match. This needs a literal protocol;
      // "http{s}?" has no single default port and is left as it is.
      if (auto d = default_port(protocol_text); d && is_special_scheme(protocol_text) && port_text == std::to_string(*d))
        port_text.clear();

      UrlPattern p;
      // Only the pathname, search and hash follow ignore_case; the components before
      // them always compare case-sensitively.
      bool ic = options.ignore_case;
      auto protocol = compile_component(protocol_text, canonicalize_protocol, kDefaultOptions, false);
      // Has to be worked out before the piece is moved into the pattern.
      bool special = matches_special_scheme(protocol);
      set(p, UrlPattern::Protocol, std::move(protocol));
      set(p, UrlPattern::Username,
          compile_component(*processed.f[FUsername], canonicalize_username, kDefaultOptions, false));
      set(p, UrlPattern::Password,
          compile_component(*processed.f[FPassword], canonicalize_password, kDefaultOptions, false));
      const auto& host = *processed.f[FHostname];
      if (is_ipv6_pattern(host)) {
        set(p, UrlPattern::Hostname, compile_component(host, canonicalize_ipv6_hostname, kHostnameOptions, false));
      } else {
        Encoder enc = [special](std::string_view v) { return canonicalize_hostname(v, special); };
        set(p, UrlPattern::Hostname, compile_component(host, enc, kHostnameOptions, false));
      }
      // No protocol is passed, as a default port was already cleared above.
      Encoder port_enc = [](std::string_view v) { return canonicalize_port(v, ""); };
      set(p, UrlPattern::Port, compile_component(port_text, port_enc, kDefaultOptions, false));
      // Special schemes have paths split at "/", so groups stop there and take a slash as prefix.
      // For other schemes the path is treated as one opaque text without delimiter or prefix.
      if (special)
        set(p, UrlPattern::Pathname, compile_component(*processed.f[FPathname], canonicalize_pathname, kPathnameOptions, ic));
      else
        set(p, UrlPattern::Pathname,
            compile_component(*processed.f[FPathname], canonicalize_opaque_pathname, kDefaultOptions, ic));
      set(p, UrlPattern::Search, compile_component(*processed.f[FSearch], canonicalize_search, kDefaultOptions, ic));
      set(p, UrlPattern::Hash, compile_component(*processed.f[FHash], canonicalize_hash, kDefaultOptions, ic));
      return p;
    } catch (const PatternError& e) {
      return make_error(e.message);
    }
  }
};

Result<UrlPattern> UrlPattern::create(std::string_view input, std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
  return UrlPatternCompiler::create(input, base_url, options);
}

namespace {
// The order must agree with the component indexes, since match() and exec() use one index for both
// arrays. Absent parts become empty strings, so a URL without a query matches an empty search
// pattern.
std::array<std::string, UrlPattern::kComponentCount> url_components(const Url& url) {
  return {url.scheme(),
          url.username(),
          url.password(),
          url.host().value_or(""),
          url.port() ? std::to_string(*url.port()) : std::string(),
          url.path(),
          url.query().value_or(""),
          url.fragment().value_or("")};
}
}  // namespace

// Lengths are checked for all components before any expression runs, so an overlong component
// gives Undecided even if another one would not have matched.
PatternMatch UrlPattern::match(const Url& url) const {
  auto values = url_components(url);
  for (const auto& v : values)
    if (v.size() > kMaxComponentLength) return PatternMatch::Undecided;
  for (int i = 0; i < kComponentCount; ++i)
    if (!components_[i].regexp.matches(values[i])) return PatternMatch::No;
  return PatternMatch::Yes;
}

// A base or input that does not parse counts as no match and is not reported as an error.
bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url) {
    auto b = parse_url(*base_url);
    if (!b) return false;
    base = std::move(*b);
  }
  auto url = parse_url(input, base ? &*base : nullptr);
  return url && test(*url);
}

// An empty result means either that some component did not match or that one was too long; callers
// who need to tell these apart can use match().
std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  auto values = url_components(url);
  for (const auto& v : values)
    if (v.size() > kMaxComponentLength) return std::nullopt;
  UrlPatternResult result;
  UrlPatternComponentResult* out[] = {&result.protocol, &result.username, &result.password, &result.hostname,
                                      &result.port,     &result.pathname, &result.search,   &result.hash};
  for (int i = 0; i < kComponentCount; ++i) {
    auto groups = components_[i].regexp.match(values[i]);
    if (!groups) return std::nullopt;
    out[i]->input = values[i];
    const auto& names = components_[i].group_names;
    for (std::size_t g = 0; g < names.size() && g < groups->size(); ++g) {
      // A group that took no part in the match, such as an omitted optional one, is still listed,
      // with no value, which keeps it distinct from a group that matched empty text.
      if ((*groups)[g]) out[i]->groups.emplace_back(names[g], std::string(*(*groups)[g]));
      else out[i]->groups.emplace_back(names[g], std::nullopt);
    }
  }
  return result;
}

bool UrlPattern::has_regexp_groups() const {
  for (const auto& c : components_)
    if (c.has_regexp_groups) return true;
  return false;
}

}  // namespace talvo::support
