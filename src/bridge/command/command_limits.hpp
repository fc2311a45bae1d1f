#pragma once
// How much of a page command the program takes in at all, on either way it comes.
#include <cstddef>

namespace talvo::bridge {

// The largest command body (ipc: scheme) or command message (script message handler) that is
// read. What the page bridge really sends is small: the commands of this program carry a zoom
// level, a channel id or nothing, and a wallet's own payloads are a few kB. 16 MiB is three
// orders of magnitude above that, so no real command meets it, while a body past it is refused
// after 16 MiB instead of being taken in (and, as JSON, turned into values many times its
// size) however large a page makes it.
inline constexpr std::size_t kMaxCommandBytes = std::size_t{16} * 1024 * 1024;

}  // namespace talvo::bridge
