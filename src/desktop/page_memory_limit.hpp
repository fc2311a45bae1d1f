#pragma once
// How much memory one page process may hold before the engine ends it. The engine's own
// default never ends one, so a runaway page (or a frame in it) could push the whole machine
// to the kernel's out-of-memory killer; ended, it is recovered like a crash
// (page_recovery_rule.hpp).
//
// The limit is a quarter of physical memory, never under 1 GiB (a heavy wallet page must
// fit) and never over 3 GiB (no wallet page needs more). The engine ends the process when it
// is seen above the limit; it looks ten times a second. The network process, where the Blobs
// of every page are kept, has the same limit (host/webview/network_process.hpp).
#include <cstdint>
#include <string_view>

namespace talvo::desktop {

inline constexpr std::uint32_t kPageMemoryFloorMiB = 1024;
inline constexpr std::uint32_t kPageMemoryCeilingMiB = 3072;
inline constexpr std::uint32_t kPageMemoryShareDivisor = 4;  // a quarter of physical memory

// The limit in MiB for a machine with `physical_bytes` of memory.
std::uint32_t page_memory_limit_mib(std::uint64_t physical_bytes);

// A lower limit asked for by a test build: `text` is a decimal count of MiB, taken only when
// it is a plain positive number below `limit_mib` (a limit is never raised this way).
std::uint32_t lowered_page_memory_limit_mib(std::string_view text, std::uint32_t limit_mib);

}  // namespace talvo::desktop
