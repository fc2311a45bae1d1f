#pragma once
// Unsigned 32-bit decimal numbers as pages write them in headers and channel values.
#include <cstdint>
#include <optional>
#include <string_view>

namespace talvo::support {

// One or more ASCII digits (after one optional "+" when allow_plus), at most 4294967295,
// nothing else: no sign, no space.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text, bool allow_plus);

}  // namespace talvo::support
