#pragma once
// The embedded asset table: constant Brotli-compressed assets keyed by path.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace talvo::context {

struct AssetEntry {
  std::string_view key;                 // "/index.html"
  std::span<const std::uint8_t> stored; // Brotli stream, as embedded
};

enum class CspHashKind { Script, Style };

struct CspHash {
  CspHashKind kind;
  std::string_view source;  // a policy source text, e.g. "'sha256-...'"
};

struct PageCspHashes {
  std::string_view key;
  std::span<const CspHash> hashes;
};

class AssetTable {
 public:
  constexpr AssetTable(std::span<const AssetEntry> entries, std::span<const CspHash> global_hashes = {},
                       std::span<const PageCspHashes> page_hashes = {})
      : entries_(entries), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

  // Decompressed copy of the asset, or nothing for an unknown key or a corrupt stream.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  // The entries in table order, still compressed.
  std::span<const AssetEntry> walk() const { return entries_; }
  // Store-wide hashes followed by those recorded for this key.
  std::vector<CspHash> csp_hashes(std::string_view key) const;
  // Called once after the windows exist; the embedded table needs no set-up.
  void setup() const {}

 private:
  std::span<const AssetEntry> entries_;
  std::span<const CspHash> global_hashes_;
  std::span<const PageCspHashes> page_hashes_;
};

}  // namespace talvo::context
