/*
 * Encodes fresh random bytes as text, or passes on the random source's error.
 */
#include "support/invoke_key.hpp"

#include <array>

#include "support/random_source.hpp"
#include "support/z85.hpp"

namespace talvo::support {

Result<std::string> generate_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto s = fill_random(bytes); !s) return make_error(s.error());
  // Z85 needs a multiple of 4 bytes, which 16 is.
  return *z85_encode(bytes);
}

}  // namespace talvo::support
