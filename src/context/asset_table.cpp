/*
 * Finds embedded assets by key and unpacks them, and gathers the policy hashes for a page. get
 * hands the first matching entry to decompress, which drives the Brotli decoder through two fixed
 * buffers and collects the output in a growing vector. An unknown key, a damaged stream and a
 * decoder that could not be created all give an empty result, so a caller cannot tell them apart.
 */
#include "context/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace talvo::context {
namespace {

// Decompression streams through fixed windows so that memory use per step stays
// small whatever the asset's size.
constexpr std::size_t kWindow = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  // Only a first guess, since the unpacked size is not known; the vector grows past it as needed.
  out.reserve(stored.size());
  std::array<std::uint8_t, kWindow> in_window;
  std::array<std::uint8_t, kWindow> out_window;

  std::size_t fed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_window.data();
  for (;;) {
    // Refill only once the decoder has used up the window, or unread bytes would be overwritten. A
    // 10000-byte asset is fed as 4096, 4096 and 1808 bytes.
    if (avail_in == 0 && fed < stored.size()) {
      const std::size_t n = std::min(kWindow, stored.size() - fed);
      std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(fed), n, in_window.begin());
      fed += n;
      avail_in = n;
      next_in = in_window.data();
    }
    std::size_t avail_out = kWindow;
    std::uint8_t* next_out = out_window.data();
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The decoder moved next_out past its last written byte, so just the filled part is copied.
    out.insert(out.end(), out_window.data(), next_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the stored value is not one stream.
        if (avail_in != 0 || fed != stored.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (fed == stored.size()) return std::nullopt;  // truncated stream
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  for (const AssetEntry& e : entries_) {
    if (e.key == key) return decompress(e.stored);
  }
  return std::nullopt;
}

std::vector<CspHash> AssetTable::csp_hashes(std::string_view key) const {
  std::vector<CspHash> out(global_hashes_.begin(), global_hashes_.end());
  // The loop does not stop at a match: several records for one key all add their hashes,
  // duplicates included.
  for (const PageCspHashes& page : page_hashes_) {
    if (page.key == key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

}  // namespace talvo::context
