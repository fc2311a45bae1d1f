#pragma once
// Bytes from the operating system's random source.
#include <cstdint>
#include <span>

#include "support/result.hpp"

namespace talvo::support {

// Fills the buffer completely, or reports the source's error.
Status fill_random(std::span<std::uint8_t> out);

}  // namespace talvo::support
