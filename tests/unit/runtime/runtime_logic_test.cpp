// The image runtime's pure decisions: its options, glibc version texts, extraction patterns
// and the mountinfo lines of earlier runs' mounts.
#include "runtime_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {
// The literal's bytes, NULs included.
template <size_t N>
std::string bytes(const char (&text)[N]) {
  // N counts the literal's closing NUL, so N - 1 drops that one and keeps those inside, where the
  // plain const char* constructor would stop.
  return std::string(text, N - 1);
}
}  // namespace

// A null argument and every unknown text give RT_RUN, the same as no option. The match is on the
// whole text and its case, so neither a longer word nor "=1" after a known option is taken for it.
TEST(RuntimeOption, OnlyExactRuntimeOptionsAreTheRuntimes) {
  EXPECT_EQ(rt_parse_option(nullptr), RT_RUN);
  EXPECT_EQ(rt_parse_option("--appimage-help"), RT_HELP);
  EXPECT_EQ(rt_parse_option("--appimage-version"), RT_VERSION);
  EXPECT_EQ(rt_parse_option("--appimage-offset"), RT_OFFSET);
  EXPECT_EQ(rt_parse_option("--appimage-extract"), RT_EXTRACT);
  EXPECT_EQ(rt_parse_option("--appimage-extract-and-run"), RT_EXTRACT_AND_RUN);
  EXPECT_EQ(rt_parse_option("--appimage-mount"), RT_MOUNT);
  EXPECT_EQ(rt_parse_option("--appimage-updateinformation"), RT_UPDATE_INFO);
  EXPECT_EQ(rt_parse_option("--appimage-signature"), RT_SIGNATURE);
  EXPECT_EQ(rt_parse_option("--appimage-verify"), RT_VERIFY);
  for (const char* other : {"", "--appimage-extractx", "--appimage", "-appimage-help", "--APPIMAGE-HELP",
                            "--appimage-help=1", "https://example.com/"})
    EXPECT_EQ(rt_parse_option(other), RT_RUN) << other;
}

// Only the sign of the result counts. A part that one side lacks compares as zero, so "2.36"
// equals "2.36.0" but comes before "2.36.1".
TEST(RuntimeVersion, ComparesNumericPartsNotText) {
  EXPECT_LT(rt_version_compare("2.31", "2.36"), 0);
  EXPECT_LT(rt_version_compare("2.4", "2.36"), 0);  // by number, though "4" > "3" as text
  EXPECT_GT(rt_version_compare("2.40", "2.36"), 0);
  EXPECT_GT(rt_version_compare("3.0", "2.99"), 0);
  EXPECT_EQ(rt_version_compare("2.36", "2.36"), 0);
  EXPECT_EQ(rt_version_compare("2.36", "2.36.0"), 0);
  EXPECT_LT(rt_version_compare("2.36", "2.36.1"), 0);
}

TEST(RuntimeVersion, ReadsGlibcBanner) {
  char out[32];
  // The length 7 keeps the leading NUL, so the search has to go by size and not stop at a NUL. The
  // earlier "2.31-13+deb11u5" must not be taken: the version is what follows "release version ",
  // without the sentence's full stop.
  const std::string debian = std::string("\0\x7f junk", 7) +
                             "GNU C Library (Debian GLIBC 2.31-13+deb11u5) stable release version 2.31.\n";
  ASSERT_EQ(rt_banner_version(debian.data(), debian.size(), out, sizeof out), 0);
  EXPECT_STREQ(out, "2.31");
  // The first "release version " is followed by a NUL and no digit, so the search must go on to
  // the second one.
  const std::string fedora = bytes("x release version \0 GNU C Library (GNU libc) development release version 2.39.9000.");
  ASSERT_EQ(rt_banner_version(fedora.data(), fedora.size(), out, sizeof out), 0);
  EXPECT_STREQ(out, "2.39.9000");
  const std::string at_end = "stable release version 2.36";  // no full stop, no room after it
  ASSERT_EQ(rt_banner_version(at_end.data(), at_end.size(), out, sizeof out), 0);
  EXPECT_STREQ(out, "2.36");
  for (const std::string& none : {std::string("musl libc"), std::string("release version "),
                                 std::string("release version x2.36")})
    EXPECT_EQ(rt_banner_version(none.data(), none.size(), out, sizeof out), -1) << none;
  // "2.36" needs five bytes with its NUL. A buffer too small is refused with -1 rather than given
  // a shortened version, which could compare wrongly.
  char tiny[3];
  EXPECT_EQ(rt_banner_version(at_end.data(), at_end.size(), tiny, sizeof tiny), -1);
}

// A null pattern selects everything. Otherwise the pattern must match the whole path or a whole
// folder above it: "usr/share/metainfo" takes "usr/share/metainfo/x.xml" but not
// "usr/share/metainfo-other", where the match would end inside a name.
TEST(RuntimeExtract, PatternSelectsPathsAndWhatFoldersHold) {
  struct Case {
    const char* pattern;
    const char* path;
    int selected;
  } cases[] = {
      {nullptr, "usr/bin/talvo-wallet", 1},
      {"*.desktop", "com.talvo.wallet.desktop", 1},
      {"*.desktop", "usr/share/applications/com.talvo.wallet.desktop", 1},  // * crosses folders
      {"*.desktop", "usr/share/applications", 0},
      {"usr/share/metainfo", "usr/share/metainfo/x.xml", 1},  // a folder brings what it holds
      {"usr/share/metainfo", "usr/share/metainfo", 1},
      {"usr/share/metainfo", "usr/share", 0},
      {"usr/share/metainfo", "usr/share/metainfo-other", 0},
      {"usr/lib/*/libgtk-3.so.?", "usr/lib/x86_64-linux-gnu/libgtk-3.so.0", 1},
      {"[A]ppRun", "AppRun", 1},
      {"[A]ppRun", "AppRun.wrapped", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rt_path_selected(c.pattern, c.path), c.selected) << (c.pattern ? c.pattern : "(none)") << " " << c.path;
}

// A line counts only if the mount folder's name is the prefix plus six characters, the type is
// fuse or a fuse subtype, and user_id is the given one. The result is then 1 with the folder in
// out, otherwise 0.
TEST(RuntimeMounts, OnlyThisUsersFuseMountsNamedLikeOurs) {
  char out[256];
  const char* ours = "203 161 0:60 / /tmp/.mount_talvo-NdtQNG ro,nosuid,nodev,relatime - fuse /dev/fuse "
                     "ro,user_id=65534,group_id=65534\n";
  ASSERT_EQ(rt_own_mount(ours, ".mount_talvo-", 65534, out, sizeof out), 1);
  EXPECT_STREQ(out, "/tmp/.mount_talvo-NdtQNG");
  EXPECT_EQ(rt_own_mount(ours, ".mount_talvo-", 1000, out, sizeof out), 0);  // another user's
  // 6553 is how "65534" begins, so the id has to be compared to its end and not just as leading
  // text.
  EXPECT_EQ(rt_own_mount(ours, ".mount_talvo-", 6553, out, sizeof out), 0);   // a prefix of the id
  // Optional fields before the separator, a subtype, an escaped space in the folder.
  const char* spaced = "98 32 0:44 / /home/a\\040b/.mount_talvo-abc123 ro shared:5 master:1 - fuse.talvo-wallet "
                       "/dev/fuse ro,user_id=1000,group_id=1000";
  ASSERT_EQ(rt_own_mount(spaced, ".mount_talvo-", 1000, out, sizeof out), 1);
  EXPECT_STREQ(out, "/home/a b/.mount_talvo-abc123");
  const char* not_ours[] = {
      "98 32 0:44 / /tmp/.mount_talvo-abc123 ro - tmpfs tmpfs rw,user_id=1000",        // not FUSE
      "98 32 0:44 / /tmp/.mount_other-abc123 ro - fuse /dev/fuse ro,user_id=1000",      // another name
      "98 32 0:44 / /tmp/.mount_talvo-abc1234 ro - fuse /dev/fuse ro,user_id=1000",     // not mkdtemp's
      "98 32 0:44 / /tmp/x/.mount_talvo-abc12 ro - fuse /dev/fuse ro,user_id=1000",
      "98 32 0:44 / /tmp/.mount_talvo-abc123 ro - fuseblk /dev/sda1 ro,user_id=1000",  // a block FUSE
      "98 32 0:44 / /tmp/.mount_talvo-abc123 ro - fuse",                                // cut short
      "",
  };
  for (const char* line : not_ours) EXPECT_EQ(rt_own_mount(line, ".mount_talvo-", 1000, out, sizeof out), 0) << line;
}

// The million-byte input is exactly 15,625 blocks of 64, so its padding needs a block of its own.
TEST(RuntimeDigest, Sha256MatchesPublishedVectorsWhateverThePieces) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the block it ends in.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Pieces of 1 and 63 leave a block partly filled between updates, 64 fills it exactly, and
    // 1000 spans several blocks with a rest. size() + 1 hands over the whole input in one call.
    // The empty input gets no update at all, so init and hex alone must give its digest.
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(1000), c.input.size() + 1}) {
      rt_sha256 h;
      rt_sha256_init(&h);
      for (size_t at = 0; at < c.input.size(); at += piece)
        rt_sha256_update(&h, c.input.data() + at, std::min(piece, c.input.size() - at));
      // 64 hex digits and the closing NUL.
      char hex[65];
      rt_sha256_hex(&h, hex);
      EXPECT_STREQ(hex, c.hex) << c.input.size() << " bytes in pieces of " << piece;
    }
  }
}
