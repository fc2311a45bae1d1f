/*
 * Reads each four-byte group as one big-endian 32-bit number and writes it as five base-85 digits,
 * filled from the last place back because the remainder gives the lowest digit first.
 */
#include "support/z85.hpp"

namespace talvo::support {

std::optional<std::string> z85_encode(std::span<const std::uint8_t> data) {
  if (data.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char group[5];
    for (int d = 4; d >= 0; --d) {
      group[d] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

}  // namespace talvo::support
