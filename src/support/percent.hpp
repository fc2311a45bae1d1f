#pragma once
// Percent-decoding of URL components. A "%" not followed by two hex digits is
// kept as it is, as URL parsers do.
#include <string>
#include <string_view>

namespace talvo::support {

// Raw decoded bytes; the result need not be valid UTF-8.
std::string percent_decode(std::string_view text);

// Decoded and then made valid UTF-8: invalid sequences become U+FFFD.
std::string percent_decode_utf8(std::string_view text);

}  // namespace talvo::support
