#include "support/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace talvo::support {
namespace {

// Length of the well-formed sequence starting at bytes[i], or 0 when it is not
// one; *consumed then tells how many bytes form the maximal ill-formed prefix.
std::size_t sequence_at(std::string_view bytes, std::size_t i, std::size_t* consumed) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t lead = b(i);
  *consumed = 1;
  if (lead < 0x80) return 1;

  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;       // no overlong forms
    if (lead == 0xED) hi = 0x9F;       // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;       // no overlong forms
    if (lead == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
  } else {
    return 0;
  }

  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= bytes.size()) return 0;
    const std::uint8_t c = b(i + k);
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) return 0;
    *consumed = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t consumed;
    const std::size_t n = sequence_at(bytes, i, &consumed);
    if (n == 0) return false;
    i += n;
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
    std::size_t consumed;
    const std::size_t n = sequence_at(bytes, i, &consumed);
    if (n != 0) {
      i += n;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    out.append(kReplacementCharacter);
    i += consumed;
    run = i;
  }
  out.append(bytes.substr(run));
  return out;
}

}  // namespace talvo::support
