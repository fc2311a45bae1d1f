/*
 * Exercises the per-site zoom store from address to disk. zoom_origin_of reduces an address to the
 * origin used as key, ZoomLevels holds the levels in order of last change, serialise_zoom_levels
 * and parse_zoom_levels turn them into text and back, and read_zoom_file and write_zoom_file keep
 * that text in a folder. The parser is held to the serialiser's exact form, so a change to one
 * needs a matching change to the other. The file tests run in a temporary folder made anew for
 * each test.
 */
#include "desktop/zoom_levels.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace talvo::desktop {
namespace {

namespace fs = std::filesystem;

TEST(ZoomLevels, OnlyWebOriginsAreKept) {
  const struct {
    const char* address;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://wallet.example/a/b?c#d", "https://wallet.example"},
      {"HTTPS://Wallet.Example:443/", "https://wallet.example"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
      {"https://bücher.example/", "https://xn--bcher-kva.example"},
      {"shell://localhost/index.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(zoom_origin_of(c.address), c.origin);
  }
}

// set answers whether the levels changed, which tells the caller if a write is due. Setting
// a.example again, to 130, moves it behind b.example, so the front entry is the one changed
// longest ago.
TEST(ZoomLevels, SetMovesToTheEndTheDefaultIsForgottenAndTheOldestMakesRoom) {
  ZoomLevels levels;
  EXPECT_TRUE(levels.set("https://a.example", 120));
  EXPECT_TRUE(levels.set("https://b.example", 80));
  EXPECT_FALSE(levels.set("https://b.example", 80));  // no change, nothing to write
  EXPECT_TRUE(levels.set("https://a.example", 130));
  EXPECT_EQ(levels.entries(), (std::vector<ZoomLevels::Entry>{{"https://b.example", 80}, {"https://a.example", 130}}));
  EXPECT_TRUE(levels.set("https://a.example", 100));  // back at the default: not kept
  EXPECT_EQ(levels.level_for("https://a.example"), std::nullopt);
  EXPECT_FALSE(levels.forget("https://a.example"));
  EXPECT_TRUE(levels.forget("https://b.example"));
  EXPECT_TRUE(levels.entries().empty());

  // Five more sites than fit: s0 to s4 are pushed out one at a time and s5 becomes the front.
  for (std::size_t i = 0; i < kZoomMaxEntries + 5; ++i) levels.set("https://s" + std::to_string(i) + ".example", 110);
  EXPECT_EQ(levels.entries().size(), kZoomMaxEntries);
  EXPECT_EQ(levels.entries().front().first, "https://s5.example");
  EXPECT_EQ(levels.entries().back().first, "https://s" + std::to_string(kZoomMaxEntries + 4) + ".example");
}

TEST(ZoomLevels, WhatIsWrittenIsReadBackTheSame) {
  ZoomLevels levels;
  levels.set("https://wallet.example", 120);
  levels.set("http://127.0.0.1:8080", 30);
  levels.set("https://xn--bcher-kva.example", 300);
  const std::string text = serialise_zoom_levels(levels);
  EXPECT_EQ(text, "talvo-zoom 1\n120 https://wallet.example\n30 http://127.0.0.1:8080\n300 https://xn--bcher-kva.example\n");
  auto back = parse_zoom_levels(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->entries(), levels.entries());

  // The fullest file the program can write stays under the read limit.
  ZoomLevels full;
  const std::string label(63, 'a');
  for (std::size_t i = 0; i < kZoomMaxEntries; ++i) {
    std::string origin = "https://" + std::to_string(i) + label + "." + label + "." + label + ".example:65535";
    ASSERT_TRUE(zoom_origin_of(origin + "/")) << origin;
    // The origin is stored as zoom_origin_of returns it, because the parser refuses one that is
    // not canonical; 300 and port 65535 have the most digits a level and a port can take.
    full.set(*zoom_origin_of(origin + "/"), 300);
  }
  const std::string big = serialise_zoom_levels(full);
  EXPECT_LE(big.size(), kZoomFileMaxBytes);
  EXPECT_TRUE(parse_zoom_levels(big));
}

TEST(ZoomLevels, AnythingButTheProgramsOwnFileIsRefusedWhole) {
  std::string too_many = "talvo-zoom 1\n";
  // Counting up to and including kZoomMaxEntries gives one entry too many; the lines are otherwise
  // well formed, so the count alone is at fault.
  for (std::size_t i = 0; i <= kZoomMaxEntries; ++i) too_many += "110 https://s" + std::to_string(i) + ".example\n";
  // In the garbage case "\x7f" is a literal of its own because a hex escape takes in following hex
  // digits and would swallow the E of ELF.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"garbage", "\x7f" "ELF\x02\x01\x01"},
      {"no header", "120 https://wallet.example\n"},
      {"another version", "talvo-zoom 2\n120 https://wallet.example\n"},
      {"cut short", "talvo-zoom 1\n120 https://wallet.exa"},
      {"no level", "talvo-zoom 1\nhttps://wallet.example\n"},
      {"level past the limits", "talvo-zoom 1\n301 https://wallet.example\n"},
      {"level below them", "talvo-zoom 1\n29 https://wallet.example\n"},
      {"level with a sign", "talvo-zoom 1\n+120 https://wallet.example\n"},
      {"level with a leading zero", "talvo-zoom 1\n0120 https://wallet.example\n"},
      {"the default", "talvo-zoom 1\n100 https://wallet.example\n"},
      {"not an origin", "talvo-zoom 1\n120 https://wallet.example/path\n"},
      {"not canonical", "talvo-zoom 1\n120 HTTPS://wallet.example\n"},
      {"not a web origin", "talvo-zoom 1\n120 file://\n"},
      {"two spaces", "talvo-zoom 1\n120  https://wallet.example\n"},
      {"carriage return", "talvo-zoom 1\r\n120 https://wallet.example\r\n"},
      {"a site twice", "talvo-zoom 1\n120 https://wallet.example\n130 https://wallet.example\n"},
      {"an empty line", "talvo-zoom 1\n\n120 https://wallet.example\n"},
      {"too many entries", too_many},
      {"too large", "talvo-zoom 1\n" + std::string(kZoomFileMaxBytes, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_zoom_levels(c.text);
    EXPECT_FALSE(parsed);
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

class ZoomFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/talvo-zoom-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file() const { return dir_ / kZoomFileName; }
  std::string contents(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting makes the list comparable.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(ZoomFileTest, NoFileIsNoLevelsAndAWriteIsReadBack) {
  auto none = read_zoom_file(dir_.string());
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->entries().empty());
  ZoomLevels levels;
  levels.set("https://wallet.example", 120);
  ASSERT_TRUE(write_zoom_file(dir_.string(), levels));
  levels.set("https://other.example", 90);
  ASSERT_TRUE(write_zoom_file(dir_.string(), levels));  // over the first
  auto back = read_zoom_file(dir_.string());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->entries(), levels.entries());
  EXPECT_EQ(names(), std::vector<std::string>{kZoomFileName});  // no temporary file left
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // 077 masks the group and other bits: 0600 leaves 0, while 0640 would leave 040.
  EXPECT_EQ(st.st_mode & 077, 0u) << "the file is the user's alone";
}

// The link's target holds valid text, so the read fails because of the link and not its contents.
// The write succeeds by putting a regular file in place of the link, which leaves the target as it
// was.
TEST_F(ZoomFileTest, ASymlinkIsNeitherReadNorWrittenThrough) {
  const fs::path target = dir_ / "elsewhere";
  { std::ofstream(target) << "talvo-zoom 1\n120 https://wallet.example\n"; }
  fs::create_symlink(target, file());
  auto read = read_zoom_file(dir_.string());
  EXPECT_FALSE(read);
  ZoomLevels levels;
  levels.set("https://wallet.example", 150);
  ASSERT_TRUE(write_zoom_file(dir_.string(), levels));
  EXPECT_EQ(contents(target), "talvo-zoom 1\n120 https://wallet.example\n") << "written through the link";
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(contents(file()), serialise_zoom_levels(levels));
}

TEST_F(ZoomFileTest, AFolderAFifoAndAHugeFileAreRefusedWithoutHanging) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    fs::remove_all(file());
    if (kind == 0) fs::create_directory(file());
    if (kind == 1) {
      // A plain open for reading blocks on a FIFO without a writer, so a reader that does not
      // guard against this would hang the test here.
      ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    }
    if (kind == 2) {
      std::ofstream out(file(), std::ios::binary);
      out << "talvo-zoom 1\n";
      for (int i = 0; i < 100000; ++i) out << "110 https://wallet.example\n";
    }
    EXPECT_FALSE(read_zoom_file(dir_.string()));
  }
}

// The failure has to come back as a false result; an exception out of write_zoom_file would fail
// the test too.
TEST_F(ZoomFileTest, AWriteIntoAFolderThatIsGoneFailsAsAValue) {
  ZoomLevels levels;
  levels.set("https://wallet.example", 120);
  EXPECT_FALSE(write_zoom_file((dir_ / "missing").string(), levels));
}

}  // namespace
}  // namespace talvo::desktop
