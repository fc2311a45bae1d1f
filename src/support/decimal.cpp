/*
 * Adds up digits in 64 bits, giving up at the first other character or once past 32 bits.
 */
#include "support/decimal.hpp"

namespace talvo::support {

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text, bool allow_plus) {
  if (allow_plus && !text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps long input from wrapping: 4294967296 fails on its last
    // digit.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace talvo::support
