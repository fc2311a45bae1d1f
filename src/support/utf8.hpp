#pragma once
// UTF-8: the program's one decoder and encoder, validation and repair. Decoding and repair
// follow the WHATWG decoder: each maximal ill-formed subsequence is one U+FFFD, so repaired
// text is always valid UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace talvo::support {

// The three bytes of U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One step of decoding: the code point at a position and how many bytes it took. An
// ill-formed sequence gives U+FFFD, `valid` false and the length of its maximal ill-formed
// prefix (at least 1), so a loop over the steps always moves on.
struct Utf8Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

// `at` must be inside `bytes`.
Utf8Step decode_utf8_at(std::string_view bytes, std::size_t at);

// The UTF-8 bytes of one code point (a surrogate or a value past U+10FFFF as U+FFFD) into
// `out`; returns how many (1 to 4).
std::size_t encode_utf8(char32_t code_point, char out[4]);
void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view bytes);

// Valid input comes back unchanged.
std::string repair_utf8(std::string_view bytes);

}  // namespace talvo::support
