#pragma once
// Punycode (RFC 3492), the encoding of an internationalised domain label after "xn--".
// Both directions take time that grows with the square of the label's length: callers
// hold labels to DNS size.
#include <optional>
#include <string>
#include <string_view>

namespace talvo::support {

// The code points of an encoded label (the part after "xn--"), or nothing when it is not
// well-formed Punycode: a digit outside a-z0-9 (either case), a basic code point after the
// last "-" that is not ASCII, an overflow, or a decoded value that is not a Unicode
// scalar value.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

// The Punycode of a label's code points (without "xn--"); every code point below 0x80 is
// copied in order as the basic part.
std::string punycode_encode(std::u32string_view code_points);

}  // namespace talvo::support
