/*
 * Computes the page memory limit from physical memory and lets a text value lower it.
 */
#include "desktop/page_memory_limit.hpp"

#include <algorithm>
#include <charconv>

namespace talvo::desktop {

std::uint32_t page_memory_limit_mib(std::uint64_t physical_bytes) {
  // 8 GiB gives 2048; 2 GiB gives 512, raised to 1024; 16 GiB gives 4096, cut to 3072.
  const std::uint64_t share = physical_bytes / kPageMemoryShareDivisor / (1024 * 1024);
  return static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(share, kPageMemoryFloorMiB, kPageMemoryCeilingMiB));
}

std::uint32_t lowered_page_memory_limit_mib(std::string_view text, std::uint32_t limit_mib) {
  std::uint32_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Parsing stops at the first non-digit, so "512M" fails on ptr.
  if (text.empty() || ec != std::errc() || ptr != end || value == 0) return limit_mib;
  return std::min(value, limit_mib);
}

}  // namespace talvo::desktop
