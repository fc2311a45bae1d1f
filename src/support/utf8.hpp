#pragma once
// UTF-8 validation and repair. Repair follows the WHATWG decoder: each maximal
// ill-formed subsequence becomes one U+FFFD, so the result is always valid UTF-8.
#include <string>
#include <string_view>

namespace talvo::support {

// The three bytes of U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_valid_utf8(std::string_view bytes);

// Valid input comes back unchanged.
std::string repair_utf8(std::string_view bytes);

}  // namespace talvo::support
