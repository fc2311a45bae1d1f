/*
 * Checks lookups in the asset table, first in the table built into the variant, which must hold
 * one known page, then in small tables made inside the tests. Test streams are compressed with the
 * Brotli encoder library, so a successful get() shows a full decode back to the original bytes,
 * while damaged copies of the same stream must give an empty optional rather than partial data.
 * CSP hashes are looked up by the same kind of page key but come from separate lists.
 */
#include "context/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/variant.hpp"

namespace talvo::context {
namespace {

// The fallback page as built for https://wallet.talvo.app/ (the unit-test table).
const std::string kFallbackPage =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>TALVO Wallet</title>\n"
    "<meta http-equiv=\"refresh\" content=\"0; url=https://wallet.talvo.app/\" />\n"
    "<style>body{background:#0a0a0a;color:#fff;font:14px system-ui;display:flex;align-items:center;"
    "justify-content:center;height:100vh;margin:0}</style>\n"
    "</head><body>\n"
    "<p>Loading TALVO Wallet\xE2\x80\xA6</p>\n"
    "<script>location.replace(\"https://wallet.talvo.app/\");</script>\n"
    "</body></html>\n";

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// size goes in as the capacity of out and comes back as the number of bytes written. The vector
// therefore starts at the worst-case size and is cut afterwards; without the cut, the unused tail
// would count as trailing bytes, which the table rejects.
std::vector<std::uint8_t> brotli(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(AssetTableTest, EmbeddedTableHoldsExactlyTheFallbackPage) {
  const AssetTable& table = variant::asset_table();
  ASSERT_EQ(table.walk().size(), 1u);
  EXPECT_EQ(table.walk()[0].key, "/index.html");

  const auto page = table.get("/index.html");
  ASSERT_TRUE(page.has_value());
  // Bytes, not characters: the ellipsis in the page takes three of them.
  EXPECT_EQ(page->size(), 423u);
  EXPECT_EQ(as_text(*page), kFallbackPage);
  // Stored compressed: smaller than the page.
  EXPECT_LT(table.walk()[0].stored.size(), page->size());
  // Global hashes would be returned for this key too, so an empty result means the table has none
  // of either kind.
  EXPECT_TRUE(table.csp_hashes("/index.html").empty());
}

TEST(AssetTableTest, KeysMatchExactly) {
  const AssetTable& table = variant::asset_table();
  for (const char* key : {"index.html", "/Index.html", "/INDEX.HTML", "/index.htm", "/index.html ", "/", ""}) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
  // A key with an embedded NUL must not match by prefix.
  EXPECT_FALSE(table.get(std::string_view("/index.html\0x", 13)).has_value());
}

TEST(AssetTableTest, CorruptOrTruncatedStreamsGiveNothing) {
  // Large enough to span several 4 KiB windows in and out.
  std::string big;
  // Since 10007 is prime, the numbers do not repeat within the few thousand lines needed (0, 7919,
  // 5831, ...). That keeps the text hard to compress, so the stream passes the 4096 bytes asserted
  // below.
  for (int i = 0; big.size() < 50000; ++i) big += "line " + std::to_string(i * 7919 % 10007) + "\n";
  const std::vector<std::uint8_t> good = brotli(big);
  ASSERT_GT(good.size(), 4096u);

  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 10);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0x00);
  std::vector<std::uint8_t> flipped = good;
  // Inverting one byte in the middle keeps the length and the start of the stream intact, so the
  // damage lies well inside it.
  flipped[good.size() / 2] ^= 0xFF;
  const std::vector<std::uint8_t> garbage = {'<', 'h', 't', 'm', 'l', '>', 0xFF, 0xFE, 0x01};

  const AssetEntry entries[] = {
      {"/good", good}, {"/truncated", truncated}, {"/trailing", trailing},
      {"/flipped", flipped}, {"/garbage", garbage}, {"/empty", {}},
  };
  const AssetTable table(entries);

  const auto ok = table.get("/good");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(as_text(*ok), big);
  // An entry with no stored bytes counts as corrupt, not as an empty page: even empty content
  // takes at least one byte in Brotli.
  for (const char* key : {"/truncated", "/trailing", "/flipped", "/garbage", "/empty"}) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
}

TEST(AssetTableTest, CspHashesAreGlobalThenPerPage) {
  const CspHash global[] = {{CspHashKind::Script, "'sha256-g'"}};
  const CspHash page[] = {{CspHashKind::Style, "'sha256-s'"}, {CspHashKind::Script, "'sha256-p'"}};
  const PageCspHashes pages[] = {{"/a.html", page}};
  const AssetTable table({}, global, pages);

  // The page's own hashes keep their listed order after the global one, so style stays before
  // script and the kinds are not regrouped.
  const auto a = table.csp_hashes("/a.html");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].source, "'sha256-g'");
  EXPECT_EQ(a[1].source, "'sha256-s'");
  EXPECT_EQ(a[1].kind, CspHashKind::Style);
  EXPECT_EQ(a[2].source, "'sha256-p'");
  // A page without a list of its own still gets the global hashes. The table has no entries at
  // all, so the lookup does not depend on the page being stored.
  const auto b = table.csp_hashes("/b.html");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].source, "'sha256-g'");
}

}  // namespace
}  // namespace talvo::context
