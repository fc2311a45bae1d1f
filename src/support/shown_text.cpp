/*
 * Sorts code points by how they change what a person reads, and rewrites UTF-8 text so that the
 * misleading ones are marked, dropped or flattened. text_to_show decodes one step at a time,
 * classes each valid code point through shown_class and lets the caller's rules choose the output.
 * Counting and shortening step through the text with the same decoder, so their limits are in code
 * points, not bytes. Nothing is shared between calls.
 */
#include "support/shown_text.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace talvo::support {
namespace {

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// An "invoice<RLO>fdp.exe" shows as "invoiceexe.pdf".
bool reordering(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || in(c, 0x202A, 0x202E) || in(c, 0x2066, 0x2069);
}

// "\u3164.profile" reads as a hidden file, "pay\u200Bpal" as "paypal".
bool invisible(char32_t c) {
  switch (c) {
    case 0x00AD: case 0x034F: case 0x06DD: case 0x070F: case 0x08E2: case 0x115F:
    case 0x1160: case 0x180E: case 0x180F: case 0x2028: case 0x2029: case 0x3164: case 0xFEFF:
    case 0xFFA0: case 0x110BD: case 0x110CD:
      return true;
    default:
      break;
  }
  return in(c, 0x0600, 0x0605) || in(c, 0x0890, 0x0891) || in(c, 0x17B4, 0x17B5) || in(c, 0x180B, 0x180D) ||
         in(c, 0x200B, 0x200D) || in(c, 0x2060, 0x2065) || in(c, 0x206A, 0x206F) || in(c, 0xFE00, 0xFE0F) ||
         in(c, 0xFFF9, 0xFFFB) || in(c, 0x13430, 0x1343F) || in(c, 0x1BCA0, 0x1BCA3) || in(c, 0x1D173, 0x1D17A) ||
         in(c, 0xE0000, 0xE0FFF);  // tag characters and the supplementary variation selectors
}

bool space(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || in(c, 0x2000, 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x2800 || c == 0x3000;
}

}  // namespace

// The sets behind these tests do not overlap, so their order does not change the answer today. Tab
// and line feed are Control, not Space, so plain_spaces does not fold them: they become the mark.
ShownClass shown_class(char32_t c) {
  if (c < 0x20 || in(c, 0x7F, 0x9F)) return ShownClass::Control;
  if (reordering(c)) return ShownClass::Reordering;
  if (invisible(c)) return ShownClass::Invisible;
  if (space(c)) return ShownClass::Space;
  return ShownClass::Plain;
}

std::string text_to_show(std::string_view text, const ShownTextRules& rules) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_at(text, i);
    const std::string_view bytes = text.substr(i, step.length);
    i += step.length;
    if (!step.valid) {
      out += kReplacementCharacter;
      continue;
    }
    switch (shown_class(step.code_point)) {
      case ShownClass::Plain: out += bytes; break;
      case ShownClass::Space:
        if (!rules.plain_spaces) out += bytes;
        else if (out.empty() || out.back() != ' ') out += ' ';
        break;
      case ShownClass::Invisible:
        if (!rules.drop_invisible) out += rules.mark;
        break;
      case ShownClass::Control:
      case ShownClass::Reordering: out += rules.mark; break;
    }
  }
  return out;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += decode_utf8_at(text, i).length) ++count;
  return count;
}

std::string shorten_middle(std::string_view text, std::size_t max_chars) {
  max_chars = std::max<std::size_t>(max_chars, 3);
  const std::size_t count = code_point_count(text);
  if (count <= max_chars) return std::string(text);
  const std::size_t room = max_chars - 1;
  // With max_chars 10 the room is 9: 6 code points of head, 3 of tail, and the ellipsis makes 10.
  const std::size_t head = room - room / 3, tail = room / 3;
  // Byte offsets of the head's end and the tail's start.
  std::size_t head_end = 0, tail_start = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < text.size(); i += decode_utf8_at(text, i).length, ++k) {
    if (k == head) head_end = i;
    if (k == count - tail) tail_start = i;
  }
  // With max_chars 3 the tail is 0 and k never reaches count, so without this line tail_start
  // would stay 0 and the whole text would follow the ellipsis.
  if (tail == 0) tail_start = text.size();
  std::string out(text.substr(0, head_end));
  out += "\u2026";
  out += text.substr(tail_start);
  return out;
}

}  // namespace talvo::support
