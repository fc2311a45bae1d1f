#pragma once
// Z85 (ZeroMQ RFC 32): four bytes become five printable characters.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace talvo::support {

inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Encodes data whose length is a multiple of four; nothing otherwise.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> data);

}  // namespace talvo::support
