/*
 * Parses URL strings into Url records, normalises their hosts and writes the records back as text.
 * UrlParser feeds its input one byte at a time to a state machine that fills the Url as it goes
 * and takes missing parts from a base. The host states pass their collected text to parse_host,
 * which picks between IPv6, an opaque host, and a domain that may turn out to be IPv4. parse_url
 * starts the machine at its first state on a fresh Url, while parse_url_component enters it at a
 * chosen state on an existing one.
 */
#include "support/url.hpp"

#include "support/percent.hpp"
#include "support/punycode.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace talvo::support {
namespace {

// Cannot clash with input, because the readers return bytes as unsigned values: byte 0xFF reads as
// 255, not -1.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The caller must have checked the character with is_ascii_hex; anything else yields a meaningless
// number.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// From Query on, each set contains the one before it, so the function builds them up and returns
// at the one asked for. Fragment stands apart: it has the backtick but not '#'. Below Component
// '%' is not encoded, so an escape already in the text survives: "%20" stays as it is in a path,
// but becomes "%2520" with Component.
bool in_encode_set(unsigned char c, PercentEncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;  // C0 controls, DEL and every non-ASCII byte
  switch (set) {
    case PercentEncodeSet::C0Control:
      return false;
    case PercentEncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    default:
      break;
  }
  bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == PercentEncodeSet::Query) return query;
  if (set == PercentEncodeSet::SpecialQuery) return query || c == '\'';
  bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  if (set == PercentEncodeSet::Path) return path;
  bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                  (c >= '[' && c <= '^') || c == '|';
  if (set == PercentEncodeSet::Userinfo) return userinfo;
  bool component = userinfo || (c >= '$' && c <= '&') || c == '+' || c == ',';
  if (set == PercentEncodeSet::Component) return component;
  return component || c == '!' || (c >= '\'' && c <= ')') || c == '~';
}

// Works on single bytes, so a character of several UTF-8 bytes becomes several escapes: C3 A9 is
// written "%C3%A9".
void append_encoded(std::string& out, unsigned char c, PercentEncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_encode_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// The letter pair must stand alone as a segment: "C:/x" and "C|" count, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}
bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

// ---- IPv4 ----

// Parses one dotted part: decimal, 0x-prefixed hex or 0-prefixed octal. Values saturate
// above 2^32 so that an over-long part still fails the range checks.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // Reached for a bare "0x", which counts as zero. A bare "0" has no prefix to strip and is read
  // as decimal.
  if (s.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_ascii_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_ascii_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    else return std::nullopt;
    value = value * radix + d;
    // Clamping after each digit also keeps the next multiplication far below 64 bits. If the value
    // could wrap, a long enough part might come out small and pass as a valid address.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

// Returns at least one part, so callers may use back() unchecked: the empty string gives one empty
// part, and "a..b" gives an empty part in the middle.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// Decides whether a domain must be an IPv4 address; one trailing dot is ignored. The all-digits
// test is separate because "09" is not valid octal and parse_ipv4_number refuses it. It still
// counts as a number here, so parse_ipv4 then reports an error instead of the host passing as a
// domain.
bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(c); }))
    return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return make_error("invalid IPv4 address: more than four parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return make_error("invalid IPv4 address: a part is not a number");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return make_error("invalid IPv4 address: a part is above 255");
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return make_error("invalid IPv4 address: out of range");
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i) out += '.';
  }
  return out;
}

// ---- IPv6 ----

Result<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  // The piece index just after the "::", or -1 when there was none. The "::" itself takes up one
  // zero piece, which is why piece_index is advanced with it.
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };
  const auto fail = [](const char* why) { return make_error(std::string("invalid IPv6 address: ") + why); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail("leading single colon");
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != kEof) {
    if (piece_index == 8) return fail("too many pieces");
    if (at(p) == ':') {
      if (compress != -1) return fail("more than one '::'");
      ++p;
      compress = ++piece_index;
      continue;
    }
    int value = 0, length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail("empty IPv4 part");
      // The digits were read as hex before the dot showed that they begin a dotted IPv4 tail. Step
      // back and read them again as decimal; the hex value is not used.
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at index 6 at the latest.
      if (piece_index > 6) return fail("IPv4 part in the wrong place");
      int numbers_seen = 0;
      while (at(p) != kEof) {
        // -1 means no digit yet. A value of 0 followed by another digit is a leading zero, which
        // is refused rather than read as octal.
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return fail("bad IPv4 part");
        }
        if (!is_ascii_digit(at(p))) return fail("bad IPv4 part");
        while (is_ascii_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return fail("leading zero in IPv4 part");
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return fail("IPv4 part above 255");
          ++p;
        }
        // Two decimal numbers share one piece: "1.2" gives 1 * 0x100 + 2 = 0x0102. The index moves
        // on after the second and the fourth number.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail("IPv4 part too short");
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return fail("trailing colon");
    } else if (at(p) != kEof) {
      return fail("unexpected character");
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
  // "1::2" the pieces are 1, 0, 2 with compress 2 and piece_index 3, so one swap carries the 2
  // from index 2 to index 7.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail("too few pieces");
  }

  // Serialize, compressing the first longest run of two or more zero pieces.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best_start == i) {
      // A piece before the run has already written its own colon, so one more completes the "::".
      // At the start there is no such piece and both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    std::uint16_t v = address[i];
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- domains ----

// The longest label the IDNA library takes (the DNS limit), in bytes of its ASCII form.
constexpr std::size_t kMaxLabelLength = 63;

// An "xn--" label must be well-formed Punycode that decodes to some non-ASCII text: an
// A-label that is empty or spells plain ASCII is refused before the Unicode tables see it.
std::optional<std::u32string> decode_a_label(std::string_view after_prefix) {
  // The 4 counts the "xn--" that the caller has cut off.
  if (after_prefix.size() + 4 > kMaxLabelLength) return std::nullopt;
  auto decoded = punycode_decode(after_prefix);
  if (!decoded || std::none_of(decoded->begin(), decoded->end(), [](char32_t c) { return c >= 0x80; }))
    return std::nullopt;
  return decoded;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && to_lower(label[0]) == 'x' && to_lower(label[1]) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

std::string ascii_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) out += to_lower(c);
  return out;
}

// The four characters that transitional processing maps and the URL rules keep:
// sharp s, final sigma, zero width non-joiner and joiner (UTF-8).
bool has_deviation_character(std::string_view s) {
  for (std::string_view d : {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D"})
    if (s.find(d) != std::string_view::npos) return true;
  return false;
}

// Code points of the right-to-left scripts and of Arabic digits (bidi classes R, AL, AN):
// their blocks, so a domain with one of them is taken for a bidi domain.
bool is_right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

struct MappedLabel {
  std::string ascii;
  // The library's bidi check did not see the label whole (transitional retry, or pieces
  // between hyphens): in a bidi domain it is refused rather than let through unchecked.
  bool bidi_unchecked = false;
};

// The library allocates the result, so it is copied and then released here on every path. On an
// error `out` keeps what it held before.
int idn2_lookup(const std::string& input, std::string& out, int mode) {
  char* output = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(input.c_str()),
                          reinterpret_cast<std::uint8_t**>(&output), IDN2_NFC_INPUT | mode);
  if (rc == IDN2_OK) out = output;
  idn2_free(output);
  return rc;
}

Error idna_error(int rc) { return make_error(std::string("invalid domain: ") + idn2_strerror(rc)); }

// Text between dots through the system's IDNA library (UTS 46 mapping, normalisation,
// validity, joiner and bidi checks; Punycode for what stays non-ASCII). The library's
// non-transitional lookup also applies IDNA2008's tables, which refuse symbols and emoji
// that the URL rules accept, and IDNA2008's contextual rules, which they do not apply.
// For those refusals the text is run again with transitional processing, which gives the
// same answer as non-transitional processing whenever none of the four deviation
// characters occurs (it skips the bidi check, hence bidi_unchecked); text that has one
// keeps the refusal.
// The library's answer for the text, its error code when it refuses.
int idna_map(std::string_view text, MappedLabel& out) {
  // The library reads a C string and would stop at the NUL, so "a\0b" would be looked up as just
  // "a".
  if (text.find('\0') != std::string_view::npos) return IDN2_DISALLOWED;
  const std::string input(text);
  int rc = idn2_lookup(input, out.ascii, IDN2_NONTRANSITIONAL);
  if ((rc == IDN2_DISALLOWED || rc == IDN2_CONTEXTO || rc == IDN2_CONTEXTO_NO_RULE) && !has_deviation_character(input)) {
    rc = idn2_lookup(input, out.ascii, IDN2_TRANSITIONAL);
    out.bidi_unchecked = true;
  }
  return rc;
}

// The library always refuses a hyphen at the start or end of a label, and in its third
// and fourth places; the URL rules do not (CheckHyphens is false). Such a label is mapped
// piece by piece between its hyphens, each piece valid on its own, and written in
// Punycode again whole; an "xn--" label is decoded first, its pieces checked as A-labels,
// and must come out unchanged.
// Stricter than the label taken whole only where a piece begins with a combining mark.
Result<MappedLabel> idna_map_with_hyphens(std::string_view label, int rc) {
  std::optional<std::u32string> a_label;
  std::vector<std::string> pieces(1);
  if (starts_with_xn(label)) {
    a_label = decode_a_label(label.substr(4));
    if (!a_label) return idna_error(rc);
    // Each piece goes to the library as an A-label of its own.
    std::vector<std::u32string> decoded(1);
    for (char32_t c : *a_label) {
      if (c == U'-') decoded.emplace_back();
      else decoded.back() += c;
    }
    pieces.clear();
    for (const auto& piece : decoded) {
      if (std::all_of(piece.begin(), piece.end(), [](char32_t c) { return c < 0x80; }))
        pieces.emplace_back(piece.begin(), piece.end());
      else
        pieces.push_back("xn--" + punycode_encode(piece));
    }
  } else {
    for (char c : label) {
      if (c == '-') pieces.emplace_back();
      else pieces.back() += c;
    }
  }
  std::u32string code_points;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    // The library refuses labels past the DNS length; so does this path, before the
    // Punycode work (which grows with the square of the length) is done.
    if (code_points.size() > kMaxLabelLength) return idna_error(IDN2_TOO_BIG_LABEL);
    if (p) code_points += U'-';
    const std::string& piece = pieces[p];
    // Plain ASCII pieces, the empty ones beside leading, trailing or doubled hyphens among them,
    // need only lower-casing and skip the library.
    if (is_ascii(piece) && !starts_with_xn(piece)) {
      for (char c : piece) code_points += static_cast<char32_t>(to_lower(c));
      continue;
    }
    MappedLabel mapped;
    if (int piece_rc = idna_map(piece, mapped); piece_rc != IDN2_OK) return idna_error(piece_rc);
    std::string_view ascii = mapped.ascii;
    // A dot in the mapped piece would split the label in the middle, which this rebuilding of a
    // single label cannot express.
    if (ascii.find('.') != std::string_view::npos) return idna_error(rc);
    if (starts_with_xn(ascii)) {
      auto decoded = punycode_decode(ascii.substr(4));
      if (!decoded) return idna_error(rc);
      code_points += *decoded;
    } else {
      for (char c : ascii) code_points += static_cast<char32_t>(c);
    }
  }
  MappedLabel out;
  out.bidi_unchecked = true;
  if (a_label) {
    if (code_points != *a_label) return idna_error(rc);
    out.ascii = std::string(label);
  } else if (std::all_of(code_points.begin(), code_points.end(), [](char32_t c) { return c < 0x80; })) {
    for (char32_t c : code_points) out.ascii += static_cast<char>(c);
  } else {
    // The check in the loop runs before each piece is added, so the length after the last piece is
    // tested here, again before encoding. The encoded form with its prefix has its own test below.
    if (code_points.size() > kMaxLabelLength) return idna_error(IDN2_TOO_BIG_LABEL);
    out.ascii = "xn--" + punycode_encode(code_points);
    if (out.ascii.size() > kMaxLabelLength) return idna_error(IDN2_PUNYCODE_BIG_OUTPUT);
  }
  return out;
}

// Just the two hyphen refusals lead to the piecewise path; any other error is final.
Result<MappedLabel> idna_map_label(std::string_view label) {
  MappedLabel mapped;
  int rc = idna_map(label, mapped);
  if (rc == IDN2_OK) return mapped;
  if (rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND) return idna_map_with_hyphens(label, rc);
  return idna_error(rc);
}

// In a bidi domain every label must also keep the bidi rule; for an ASCII label that
// means starting with a letter and ending with a letter or digit.
bool ascii_label_keeps_bidi_rule(std::string_view label) {
  // An empty label passes, so the trailing dot of a fully qualified name does not break a
  // right-to-left domain.
  if (label.empty()) return true;
  return is_ascii_alpha(static_cast<unsigned char>(label.front())) &&
         is_ascii_alnum(static_cast<unsigned char>(label.back()));
}

// UTS 46 ToASCII as the URL rules call it: non-transitional, hyphens unchecked, joiners
// and bidi checked, STD3 rules and DNS lengths not applied. Text between dots that is
// ASCII and not an "xn--" label is only lower-cased (the tables would do nothing else to
// it), so the library sees just the labels that need it.
Result<std::string> domain_to_ascii(std::string_view domain) {
  struct Label {
    std::string ascii;
    bool bidi_unchecked = false;
  };
  std::vector<Label> labels;
  bool bidi_domain = false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = domain.find('.', start);
    std::string_view text = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const bool ascii = is_ascii(text);
    if (ascii && !starts_with_xn(text)) {
      labels.push_back({ascii_lower(text)});
    } else {
      std::string lower = ascii ? ascii_lower(text) : std::string(text);
      // decode_a_label refuses this length as well; testing it first makes the error name the
      // length rather than a malformed label.
      if (ascii && lower.size() > kMaxLabelLength) return idna_error(IDN2_TOO_BIG_LABEL);
      if (ascii && !decode_a_label(std::string_view(lower).substr(4)))
        return make_error("invalid domain: malformed xn-- label");
      auto mapped = idna_map_label(lower);
      if (!mapped) return Error{mapped.error()};
      // The library's output may hold several labels (a full stop it mapped to ".").
      for (std::size_t b = 0;;) {
        std::size_t e = mapped->ascii.find('.', b);
        labels.push_back({mapped->ascii.substr(b, e == std::string::npos ? std::string::npos : e - b),
                          mapped->bidi_unchecked});
        if (e == std::string::npos) break;
        b = e + 1;
      }
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Every label is ASCII by now, so right-to-left text can be present only in the "xn--" ones and
  // has to be decoded to be seen. A single hit makes the whole domain a bidi domain, in which an
  // ASCII label such as "1a" is then refused for not starting with a letter.
  for (const auto& label : labels) {
    if (!starts_with_xn(label.ascii)) continue;
    auto decoded = punycode_decode(std::string_view(label.ascii).substr(4));
    if (decoded && std::any_of(decoded->begin(), decoded->end(), is_right_to_left)) bidi_domain = true;
  }
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto& label = labels[i];
    if (bidi_domain) {
      if (label.bidi_unchecked)
        return make_error("invalid domain: a label in a right-to-left domain could not be checked for the bidi rule");
      if (!starts_with_xn(label.ascii) && !ascii_label_keeps_bidi_rule(label.ascii))
        return make_error("invalid domain: a label breaks the bidi rule of a right-to-left domain");
    }
    if (i) out += '.';
    out += label.ascii;
  }
  // Tests the joined text, not each label: "a..b" keeps its empty label and passes.
  if (out.empty()) return make_error("invalid domain: empty host");
  // Checked on the result rather than the input, since percent-decoding and mapping can both bring
  // in such characters: "a%2Fb" arrives here as "a/b" and is refused.
  for (char c : out)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return make_error("invalid domain: forbidden character in host");
  return out;
}

// Hosts of non-special schemes are neither decoded nor lower-cased, and '%' is allowed, so
// existing escapes stay as written. Empty input gives an empty host, not an error.
Result<std::string> parse_opaque_host(std::string_view in) {
  for (char c : in)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
      return make_error("invalid host: forbidden character in host");
  return percent_encode(in, PercentEncodeSet::C0Control);
}

}  // namespace

bool is_special_scheme(std::string_view s) {
  return s == "ftp" || s == "file" || s == "http" || s == "https" || s == "ws" || s == "wss";
}

// "file" is special but has no default port, so it gets nothing here, just like an unknown scheme.
std::optional<std::uint16_t> default_port(std::string_view s) {
  if (s == "ftp") return 21;
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  return std::nullopt;
}

std::string percent_encode(std::string_view input, PercentEncodeSet set) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) append_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return make_error("invalid IPv6 address: missing ']'");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return make_error("invalid host: empty host");
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- Url ----

std::string Url::path() const {
  // For a path of segments, an empty list gives an empty path while one empty segment gives "/";
  // the parser relies on that difference.
  if (opaque_path_) return opaque_;
  std::string out;
  for (const auto& s : segments_) {
    out += '/';
    out += s;
  }
  return out;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::href(bool exclude_fragment) const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (includes_credentials()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += *host_;
    if (port_) out += ":" + std::to_string(*port_);
  }
  // Without a host, a path whose first segment is empty would begin with "//" and be read back as
  // an authority. Segments "" and "a" under scheme "foo" are written "foo:/.//a"; the parser drops
  // the "." segment again, so the round trip keeps the path.
  if (!host_ && !opaque_path_ && segments_.size() > 1 && segments_[0].empty()) out += "/.";
  out += path();
  if (query_) out += "?" + *query_;
  if (!exclude_fragment && fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse_url(path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss") {
    std::string out = scheme_ + "://" + host_.value_or("");
    if (port_) out += ":" + std::to_string(*port_);
    return out;
  }
  return "null";
}

void Url::set_username(std::string_view value) {
  username_ = percent_encode(value, PercentEncodeSet::Userinfo);
}
void Url::set_password(std::string_view value) {
  password_ = percent_encode(value, PercentEncodeSet::Userinfo);
}

// ---- parser ----

class UrlParser {
 public:
  // Keeps a pointer to `base` and a reference to `url`, so both must outlive the parser. A set
  // `override` means that a single component is being parsed into an existing Url.
  UrlParser(std::string_view raw, const Url* base, Url& url, std::optional<UrlState> override)
      : base_(base), url_(url), override_(override) {
    std::size_t begin = 0, end = raw.size();
    if (!override_) {
      // Leading and trailing C0 controls and spaces are dropped.
      while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
      while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
    }
    input_.reserve(end - begin);
    // Tabs and line breaks are removed everywhere, in component input too, so the states do not
    // meet them: "ht\ntp:" reads as "http:".
    for (std::size_t i = begin; i < end; ++i)
      if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') input_ += raw[i];
    state_ = override_.value_or(UrlState::SchemeStart);
  }

  Status run();

 private:
  // Takes a signed index and returns kEof outside the input, so a state can see the end as just
  // another character.
  int at(long i) const {
    return i >= 0 && i < static_cast<long>(input_.size()) ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  // The text after the current character, which is not part of it.
  std::string_view remaining() const {
    long next = p_ + 1;
    return next < static_cast<long>(input_.size()) ? std::string_view(input_).substr(next) : std::string_view();
  }
  bool special() const { return url_.is_special(); }
  void shorten_path() {
    auto& path = url_.segments_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  // Needs a base. Within the machine the relative states are entered only after base_ has been
  // tested.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  // Each returns: nullopt to keep going; a Status to stop with it.
  std::optional<Status> step(int c);

  std::string input_;
  const Url* base_;
  Url& url_;
  std::optional<UrlState> override_;
  UrlState state_;
  // Text collected for the part being read. States clear it when they hand the part on, except
  // where a drive letter found in place of a file host is left for the Path state.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Signed because run() adds one after every step: a state that wants its character read again by
  // the next state does --p_, and -1 restarts the input from its first character.
  long p_ = 0;
};

namespace {
Error fail(std::string why) { return make_error("invalid URL: " + std::move(why)); }
}  // namespace

// Each state also gets a step with kEof, which is where it stores what it has collected. When that
// step moves p_ back, the loop goes on and the next state sees the end as well; it stops once a
// step at the end leaves p_ there.
Status UrlParser::run() {
  for (p_ = 0;; ++p_) {
    if (auto done = step(at(p_))) return *done;
    if (p_ >= static_cast<long>(input_.size())) break;
  }
  return ok_status();
}

std::optional<Status> UrlParser::step(int c) {
  switch (state_) {
    case UrlState::SchemeStart:
      if (is_ascii_alpha(c)) {
        buffer_ += to_lower(static_cast<char>(c));
        state_ = UrlState::Scheme;
      } else if (!override_) {
        state_ = UrlState::NoScheme;
        --p_;
      } else {
        return Status(fail("scheme must start with a letter"));
      }
      break;

    case UrlState::Scheme:
      if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += to_lower(static_cast<char>(c));
      } else if (c == ':') {
        if (override_) {
          // With an override these changes are ignored without an error and the Url stays as it
          // was. Special and other schemes cannot be exchanged, "file" cannot take over
          // credentials or a port, and a file URL with an empty host keeps its scheme.
          if (url_.is_special() != is_special_scheme(buffer_)) return ok_status();
          if ((url_.includes_credentials() || url_.port_) && buffer_ == "file") return ok_status();
          if (url_.scheme_ == "file" && url_.host_ && url_.host_->empty()) return ok_status();
        }
        url_.scheme_ = buffer_;
        if (override_) {
          // The kept port may be the default of the new scheme: port 443 disappears when "http"
          // becomes "https".
          if (url_.port_ && url_.port_ == default_port(url_.scheme_)) url_.port_.reset();
          return ok_status();
        }
        buffer_.clear();
        // "file" must be tested before the special() branches, because it is special too and would
        // otherwise be treated as a network scheme.
        if (url_.scheme_ == "file") {
          state_ = UrlState::File;
        } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
          state_ = UrlState::SpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = UrlState::SpecialAuthoritySlashes;
        } else if (!remaining().empty() && remaining().front() == '/') {
          state_ = UrlState::PathOrAuthority;
          ++p_;
        } else {
          url_.opaque_path_ = true;
          url_.opaque_.clear();
          state_ = UrlState::OpaquePath;
        }
      } else if (!override_) {
        buffer_.clear();
        state_ = UrlState::NoScheme;
        // What looked like a scheme was not one. For "a/b" the "a" was collected before the "/"
        // ruled it out, so the whole input is read again as a relative reference.
        p_ = -1;
      } else {
        return Status(fail("invalid character in scheme"));
      }
      break;

    case UrlState::NoScheme:
      // A base with an opaque path has no segments to resolve against, so only a reference that
      // starts with "#" can use it.
      if (!base_ || (base_->opaque_path_ && c != '#')) {
        return Status(fail("relative URL without a base"));
      } else if (base_->opaque_path_ && c == '#') {
        url_.scheme_ = base_->scheme_;
        url_.opaque_path_ = true;
        url_.opaque_ = base_->opaque_;
        url_.query_ = base_->query_;
        url_.fragment_ = "";
        state_ = UrlState::Fragment;
      } else if (base_->scheme_ != "file") {
        state_ = UrlState::Relative;
        --p_;
      } else {
        state_ = UrlState::File;
        --p_;
      }
      break;

    case UrlState::SpecialRelativeOrAuthority:
      if (c == '/' && !remaining().empty() && remaining().front() == '/') {
        state_ = UrlState::SpecialAuthorityIgnoreSlashes;
        ++p_;
      } else {
        state_ = UrlState::Relative;
        --p_;
      }
      break;

    case UrlState::PathOrAuthority:
      if (c == '/') {
        state_ = UrlState::Authority;
      } else {
        state_ = UrlState::Path;
        --p_;
      }
      break;

    case UrlState::Relative:
      // Must be set before the next line, because special() reads url_.scheme_ to decide whether a
      // backslash counts as a slash.
      url_.scheme_ = base_->scheme_;
      if (c == '/' || (special() && c == '\\')) {
        state_ = UrlState::RelativeSlash;
      } else {
        copy_authority_from_base();
        url_.segments_ = base_->segments_;
        url_.query_ = base_->query_;
        if (c == '?') {
          url_.query_ = "";
          state_ = UrlState::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = UrlState::Fragment;
        } else if (c != kEof) {
          url_.query_.reset();
          shorten_path();
          state_ = UrlState::Path;
          --p_;
        }
      }
      break;

    case UrlState::RelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = UrlState::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = UrlState::Authority;
      } else {
        copy_authority_from_base();
        state_ = UrlState::Path;
        --p_;
      }
      break;

    case UrlState::SpecialAuthoritySlashes:
      state_ = UrlState::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && !remaining().empty() && remaining().front() == '/') ++p_;
      else --p_;
      break;

    case UrlState::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = UrlState::Authority;
        --p_;
      }
      break;

    case UrlState::Authority:
      if (c == '@') {
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (char b : buffer_) {
          // The first colon separates name and password and is dropped; later ones belong to the
          // password, so "a:b:c@" gives the password "b%3Ac".
          if (b == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          append_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                         static_cast<unsigned char>(b), PercentEncodeSet::Userinfo);
        }
        buffer_.clear();
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        if (at_sign_seen_ && buffer_.empty()) return Status(fail("credentials without a host"));
        p_ -= static_cast<long>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = UrlState::Host;
      } else {
        buffer_ += static_cast<char>(c);
      }
      break;

    case UrlState::Host:
    case UrlState::Hostname:
      if (override_ && url_.scheme_ == "file") {
        --p_;
        // A colon inside brackets is part of an IPv6 address and does not start the port.
        state_ = UrlState::FileHost;
      } else if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return Status(fail("missing host"));
        if (override_ == UrlState::Hostname) return Status(fail("a host name cannot hold a port"));
        auto host = parse_host(buffer_, !special());
        if (!host) return Status(Error{host.error()});
        url_.host_ = std::move(*host);
        buffer_.clear();
        state_ = UrlState::Port;
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        --p_;
        if (special() && buffer_.empty()) return Status(fail("missing host"));
        // A Url with credentials or a port cannot have its host emptied; the request is ignored
        // and reported as success.
        if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port_)) return ok_status();
        auto host = parse_host(buffer_, !special());
        if (!host) return Status(Error{host.error()});
        url_.host_ = std::move(*host);
        buffer_.clear();
        state_ = UrlState::PathStart;
        if (override_) return ok_status();
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += static_cast<char>(c);
      }
      break;

    case UrlState::Port:
      if (is_ascii_digit(c)) {
        buffer_ += static_cast<char>(c);
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') || override_) {
        if (!buffer_.empty()) {
          std::uint32_t port = 0;
          for (char d : buffer_) {
            port = port * 10 + static_cast<std::uint32_t>(d - '0');
            // Tested after each digit, so a long row of digits fails before the 32-bit value can
            // overflow.
            if (port > 65535) return Status(fail("port out of range"));
          }
          // A scheme without a default port gives an empty optional, which equals no number, so
          // its port is stored. For "https", 443 is left out and 80 is kept.
          if (default_port(url_.scheme_) == port) url_.port_.reset();
          else url_.port_ = static_cast<std::uint16_t>(port);
          buffer_.clear();
          if (override_) return ok_status();
        }
        if (override_) return Status(fail("invalid port"));
        state_ = UrlState::PathStart;
        --p_;
      } else {
        return Status(fail("invalid port"));
      }
      break;

    case UrlState::File:
      url_.scheme_ = "file";
      url_.host_ = "";
      if (c == '/' || c == '\\') {
        state_ = UrlState::FileSlash;
      } else if (base_ && base_->scheme_ == "file") {
        url_.host_ = base_->host_;
        url_.segments_ = base_->segments_;
        url_.query_ = base_->query_;
        if (c == '?') {
          url_.query_ = "";
          state_ = UrlState::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = UrlState::Fragment;
        } else if (c != kEof) {
          url_.query_.reset();
          if (!starts_with_windows_drive_letter(std::string_view(input_).substr(static_cast<std::size_t>(p_))))
            shorten_path();
          else
            url_.segments_.clear();
          state_ = UrlState::Path;
          --p_;
        }
      } else {
        state_ = UrlState::Path;
        --p_;
      }
      break;

    case UrlState::FileSlash:
      if (c == '/' || c == '\\') {
        state_ = UrlState::FileHost;
      } else {
        if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          if (!starts_with_windows_drive_letter(std::string_view(input_).substr(static_cast<std::size_t>(p_))) &&
              !base_->segments_.empty() && is_normalized_windows_drive_letter(base_->segments_[0]))
            url_.segments_.push_back(base_->segments_[0]);
        }
        state_ = UrlState::Path;
        --p_;
      }
      break;

    case UrlState::FileHost:
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --p_;
        if (!override_ && is_windows_drive_letter(buffer_)) {
          state_ = UrlState::Path;  // the buffer becomes the first path segment
        } else if (buffer_.empty()) {
          url_.host_ = "";
          if (override_) return ok_status();
          state_ = UrlState::PathStart;
        } else {
          auto host = parse_host(buffer_, !special());
          if (!host) return Status(Error{host.error()});
          // For file URLs "localhost" and an empty host mean the same, and the empty form is the
          // one stored.
          if (*host == "localhost") host->clear();
          url_.host_ = std::move(*host);
          if (override_) return ok_status();
          buffer_.clear();
          state_ = UrlState::PathStart;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      break;

    case UrlState::PathStart:
      if (special()) {
        state_ = UrlState::Path;
        if (c != '/' && c != '\\') --p_;
      } else if (!override_ && c == '?') {
        url_.query_ = "";
        state_ = UrlState::Query;
      } else if (!override_ && c == '#') {
        url_.fragment_ = "";
        state_ = UrlState::Fragment;
      } else if (c != kEof) {
        state_ = UrlState::Path;
        if (c != '/') --p_;
      } else if (override_ && !url_.host_) {
        url_.segments_.emplace_back();
      }
      break;

    case UrlState::Path: {
      bool slash = c == '/' || (special() && c == '\\');
      if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
        // The segment is compared after encoding, which leaves '.' and '%' alone, so both ".." and
        // "%2e%2e" are recognised. When no slash follows, an empty segment is added to keep the
        // final slash: "/a/b/.." gives "/a/", whereas "/a/b/../c" gives "/a/c".
        if (is_double_dot(buffer_)) {
          shorten_path();
          if (!slash) url_.segments_.emplace_back();
        } else if (is_single_dot(buffer_) && !slash) {
          url_.segments_.emplace_back();
        } else if (!is_single_dot(buffer_)) {
          // Only the first segment of a file URL can be a drive, and it is stored in the colon
          // form: "C|" becomes "C:". shorten_path and the file states recognise a stored drive in
          // that form alone.
          if (url_.scheme_ == "file" && url_.segments_.empty() && is_windows_drive_letter(buffer_))
            buffer_[1] = ':';
          url_.segments_.push_back(buffer_);
        }
        buffer_.clear();
        if (c == '?') {
          url_.query_ = "";
          state_ = UrlState::Query;
        }
        if (c == '#') {
          url_.fragment_ = "";
          state_ = UrlState::Fragment;
        }
      } else {
        // With an override '?' and '#' also arrive here and are escaped, so they cannot end the
        // path being set.
        append_encoded(buffer_, static_cast<unsigned char>(c), PercentEncodeSet::Path);
      }
      break;
    }

    case UrlState::OpaquePath:
      if (c == '?') {
        url_.query_ = "";
        state_ = UrlState::Query;
      } else if (c == '#') {
        url_.fragment_ = "";
        state_ = UrlState::Fragment;
      } else if (c == ' ' && !remaining().empty() && (remaining().front() == '?' || remaining().front() == '#')) {
        // Written as %20 so that the path never ends in a space once the query or fragment
        // is dropped (an href without them would lose that space to trimming when parsed).
        url_.opaque_ += "%20";
      } else if (c != kEof) {
        append_encoded(url_.opaque_, static_cast<unsigned char>(c), PercentEncodeSet::C0Control);
      }
      break;

    case UrlState::Query:
      if ((!override_ && c == '#') || c == kEof) {
        // The query is collected raw and encoded once at its end. Special schemes also escape the
        // single quote.
        auto set = special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query;
        if (!url_.query_) url_.query_ = "";
        *url_.query_ += percent_encode(buffer_, set);
        buffer_.clear();
        if (c == '#') {
          url_.fragment_ = "";
          state_ = UrlState::Fragment;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      break;

    case UrlState::Fragment:
      if (c != kEof) {
        if (!url_.fragment_) url_.fragment_ = "";
        append_encoded(*url_.fragment_, static_cast<unsigned char>(c), PercentEncodeSet::Fragment);
      }
      break;
  }
  return std::nullopt;
}

// Fills a local Url, so a failed parse gives the caller just the error and no half-filled record.
Result<Url> parse_url(std::string_view input, const Url* base) {
  Url url;
  UrlParser parser(input, base, url, std::nullopt);
  auto status = parser.run();
  if (!status) return Error{status.error()};
  return url;
}

// Changes the caller's Url directly, so a failure can leave what earlier states stored: with the
// Host state, "h:99999" sets the host before the port is refused. Path, Query and Fragment add to
// what is already there, so the caller must clear that part first. There is no base, so the
// relative states are not valid entry points.
Status parse_url_component(std::string_view input, Url& url, UrlState state_override) {
  UrlParser parser(input, nullptr, url, state_override);
  return parser.run();
}

}  // namespace talvo::support
