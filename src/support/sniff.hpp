#pragma once
// Content sniffing: the media type of a byte buffer from its published file
// signature (magic number), tested against a fixed, ordered table of formats.
#include <optional>
#include <string_view>

namespace talvo::support {

// The media type of the first signature that matches, or nothing.
std::optional<std::string_view> sniff_media_type(std::string_view bytes);

}  // namespace talvo::support
