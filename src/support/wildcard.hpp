#pragma once
// Shell-style wildcard matching for window and web-view labels: "*" matches any run of
// characters, "?" one character, "[...]" one character of a class ("a-z" ranges, "!" or
// "^" first to negate, "]" first to include it). "\" makes the next character literal.
// Matching is byte by byte; a malformed class ("[" with no closing "]") matches a literal "[".
#include <string_view>

namespace talvo::support {

bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace talvo::support
