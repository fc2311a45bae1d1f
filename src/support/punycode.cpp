/*
 * Converts domain labels between code points and Punycode text. Both directions walk the same
 * sequence: the ASCII characters are copied first, then each other code point is added in order of
 * value, with its value and position packed into one variable-length base-36 number. Decoder and
 * encoder must call adapt() and threshold() with the same inputs at each step, because the bias
 * decides where a number ends.
 */
#include "support/punycode.hpp"

#include <cstdint>

namespace talvo::support {
namespace {

constexpr std::uint64_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                        kInitialN = 128;
// Far above any real label; keeps every intermediate value well inside 64 bits.
constexpr std::uint64_t kLimit = 0x10FFFF * 64ULL;

// points is a divisor and must not be zero; both callers count the code point being handled.
std::uint64_t adapt(std::uint64_t delta, std::uint64_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint64_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

std::uint64_t threshold(std::uint64_t k, std::uint64_t bias) {
  if (k <= bias) return kTmin;
  if (k >= bias + kTmax) return kTmax;
  return k - bias;
}

char digit_char(std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view in) {
  std::u32string out;
  std::size_t delim = in.rfind('-');
  std::size_t start = 0;
  if (delim != std::string_view::npos) {
    for (std::size_t i = 0; i < delim; ++i) {
      if (static_cast<unsigned char>(in[i]) >= 0x80) return std::nullopt;
      out += static_cast<char32_t>(in[i]);
    }
    start = delim + 1;
  }
  std::uint64_t n = kInitialN, i = 0, bias = kInitialBias;
  for (std::size_t pos = start; pos < in.size();) {
    std::uint64_t old_i = i, w = 1;
    for (std::uint64_t k = kBase;; k += kBase) {
      if (pos >= in.size()) return std::nullopt;
      char c = in[pos++];
      std::uint64_t digit;
      if (c >= 'a' && c <= 'z') digit = static_cast<std::uint64_t>(c - 'a');
      else if (c >= 'A' && c <= 'Z') digit = static_cast<std::uint64_t>(c - 'A');
      else if (c >= '0' && c <= '9') digit = static_cast<std::uint64_t>(c - '0' + 26);
      else return std::nullopt;
      i += digit * w;
      if (i > kLimit) return std::nullopt;
      std::uint64_t t = threshold(k, bias);
      if (digit < t) break;
      w *= kBase - t;
      // Refused before the next digit is multiplied in, so digit * w cannot wrap.
      if (w > kLimit) return std::nullopt;
    }
    std::uint64_t length = out.size() + 1;
    bias = adapt(i - old_i, length, old_i == 0);
    // For "bcher-kva" the digits 10, 21 and 0 add up to i = 745; with length 6 that gives n = 128
    // + 124 = 252 (U+00FC) and position 1.
    n += i / length;
    i %= length;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

std::string punycode_encode(std::u32string_view input) {
  std::string out;
  for (char32_t c : input)
    if (c < 0x80) out += static_cast<char>(c);
  const std::uint64_t basic = out.size();
  std::uint64_t handled = basic;
  if (basic > 0) out += '-';
  std::uint64_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < input.size()) {
    std::uint64_t m = ~std::uint64_t{0};
    for (char32_t c : input)
      if (c >= n && c < m) m = c;
    // Skips the values between n and m at once: each value of n has handled + 1 insertion places.
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n) ++delta;
      if (c != n) continue;
      std::uint64_t q = delta;
      for (std::uint64_t k = kBase;; k += kBase) {
        std::uint64_t t = threshold(k, bias);
        // A digit below the threshold ends the number, which is where the decoder stops reading.
        if (q < t) break;
        out += digit_char(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += digit_char(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace talvo::support
