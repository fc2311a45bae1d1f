/*
 * Converts between UTF-8 bytes and code points, one sequence at a time and with no shared state.
 * The decoder alone holds the rules for well-formed input: validation stops at its first invalid
 * step, while repair uses the step's length to pass the bad bytes and go on. Both loops step over
 * ASCII bytes without calling it.
 */
#include "support/utf8.hpp"

#include <cstdint>

namespace talvo::support {

Utf8Step decode_utf8_at(std::string_view bytes, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t lead = b(i);
  if (lead < 0x80) return {lead, 1, true};
  const Utf8Step bad{0xFFFD, 1, false};

  std::size_t need;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // Leads that start no sequence: stray continuation bytes (0x80 to 0xBF), 0xC0 and 0xC1
    // (overlong only), and 0xF5 upwards.
    return bad;
  }

  for (std::size_t k = 1; k <= need; ++k) {
    // The ill-formed prefix is the lead and the continuation bytes that fit so far.
    if (i + k >= bytes.size()) return {0xFFFD, k, false};
    const std::uint8_t c = b(i + k);
    // The byte that does not fit is left out of the length, so the caller decodes it afresh: E2 82
    // 41 gives length 2 and the "A" survives.
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return {0xFFFD, k, false};
    // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, need + 1, true};
}

std::size_t encode_utf8(char32_t cp, char out[4]) {
  // Must come before the size tests, so that the substitute takes the three-byte branch.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void append_utf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, encode_utf8(cp, bytes));
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8_at(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Well-formed runs are copied whole; only an ill-formed prefix is replaced.
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8_at(bytes, i);
    if (step.valid) {
      i += step.length;
      continue;
    }
    // Empty when two ill-formed prefixes adjoin, since run then equals i.
    out.append(bytes.substr(run, i - run));
    out.append(kReplacementCharacter);
    i += step.length;
    run = i;
  }
  // For valid input run is still 0, so this copies everything.
  out.append(bytes.substr(run));
  return out;
}

}  // namespace talvo::support
