/*
 * Checks the decisions behind a download dialog: cleaning a suggested file name, naming the origin
 * of a download, shortening a folder for display and choosing the folder to open in. The first
 * three work on plain strings. The folder choice gets its variables, files and directory test from
 * FakeEnvironment, so the disk is not consulted.
 */
#include "desktop/download_name.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace talvo::desktop {
namespace {

TEST(DownloadName, SuggestedNamesBecomeOneSafeFileName) {
  // Separators, control characters and direction marks each become an underscore, invisible
  // characters vanish, and runs of blanks shrink to one space. Dots and spaces at the ends are
  // then stripped: "../../.bashrc" turns into ".._.._.bashrc" and ends as "_.._.bashrc". If
  // nothing is left, the name is "download".
  const struct {
    const char* what;
    // Some literals are split after a hex escape because the escape would otherwise take in a
    // following hex digit, as with \x7f before e. The explicit length 9 keeps the embedded NUL and
    // what follows it.
    std::string suggested;
    std::string proposed;
  } cases[] = {
      {"an ordinary name stays", "statement 2024.pdf", "statement 2024.pdf"},
      {"non-ASCII stays", "Kontoauszug März.pdf", "Kontoauszug März.pdf"},
      {"a path is one name", "../../.bashrc", "_.._.bashrc"},
      {"an absolute path too", "/etc/passwd", "_etc_passwd"},
      {"backslashes as well", "..\\evil.exe", "_evil.exe"},
      {"hidden file", ".profile", "profile"},
      {"dots and spaces around", " . .ssh.. ", "ssh"},
      {"controls", std::string("a\nb\tc\0d\x7f" "e", 9), "a_b_c_d_e"},
      {"C1 control", "a\xC2\x85" "b", "a_b"},
      {"direction override hides the real extension", "invoice\xE2\x80\xAE" "fdp.exe", "invoice_fdp.exe"},
      {"isolates and marks", "a\xE2\x81\xA6" "b\xE2\x80\x8F" "c\xD8\x9C" "d", "a_b_c_d"},
      {"ill-formed bytes", "a\xFF" "b.txt", "a\xEF\xBF\xBD" "b.txt"},
      {"line and paragraph separators go", "a\xE2\x80\xA8" "b\xE2\x80\xA9" ".txt", "ab.txt"},
      {"a Hangul filler cannot make a hidden file", "\xE3\x85\xA4" ".profile", "profile"},
      {"other fillers and a zero width space", "\xEF\xBE\xA0" "a\xE1\x85\x9F" "b\xE2\x80\x8B" "c", "abc"},
      {"tag characters and a soft hyphen", "pay\xF3\xA0\x80\x81\xF3\xA0\x81\xA1" "me\xC2\xAD" ".pdf", "payme.pdf"},
      {"a byte order mark and a variation selector", "\xEF\xBB\xBF" "a\xEF\xB8\x8F" ".txt", "a.txt"},
      {"a run of spaces is one", "notes" + std::string(120, ' ') + ".desktop", "notes .desktop"},
      {"spaces of every width", "a\xC2\xA0\xE2\x80\x83\xE3\x80\x80" "b", "a b"},
      {"blank lead after the invisible ones go", "\xE2\x80\x8B \xE2\xA0\x80" ".bashrc", "bashrc"},
      {"empty", "", "download"},
      {"only dots", "..", "download"},
      {"only spaces and dots", " . ", "download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Trimming has to come after invisible characters are removed: in the .bashrc case with a zero
    // width space in front, that character would otherwise shield the blanks and the dot behind
    // it.
    EXPECT_EQ(sanitise_download_name(c.suggested), c.proposed);
  }
}

// The engine writes an unfinished download as "<name>.wkdownload": 244 bytes leave room for
// it within 255.
TEST(DownloadName, LongNamesAreCutOnACharacterBoundaryKeepingTheExtensionAndRoomForTheEngine) {
  const std::string stem(300, 'a');
  // The extension takes 3 of the 244 bytes, which leaves 241 for the stem. Only the last extension
  // is kept; .tar is cut away with the rest of the stem.
  EXPECT_EQ(sanitise_download_name(stem + ".tar.gz"), std::string(241, 'a') + ".gz");
  EXPECT_EQ(sanitise_download_name(stem), std::string(244, 'a'));
  // These sizes run across the limit of 244. The 11 added below is the length of ".wkdownload",
  // and 244 + 11 is exactly 255.
  for (std::size_t size = 240; size <= 256; ++size) {
    SCOPED_TRACE(size);
    EXPECT_LE(sanitise_download_name(std::string(size - 4, 'c') + ".bin").size() + 11, 255u);
  }
  // 2-byte characters: 244 bytes fit, the 245th would split one.
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "\xC3\xA4";
  // 244 bytes are 122 whole characters, so the full limit is used.
  EXPECT_EQ(sanitise_download_name(umlauts), umlauts.substr(0, 244));
  std::string kana;  // 3-byte characters: 243 bytes
  for (int i = 0; i < 100; ++i) kana += "\xE3\x81\x82";
  // 243 bytes are 81 whole characters; the 244th byte would be the first of a split one.
  EXPECT_EQ(sanitise_download_name(kana), kana.substr(0, 243));
  // An "extension" too long to be one is cut like the rest.
  EXPECT_EQ(sanitise_download_name("x." + std::string(300, 'b')), "x." + std::string(242, 'b'));
}

TEST(DownloadName, TheSourceIsTheDownloadsOriginElseThePagesOne) {
  // Path and query are dropped and an explicit port is kept. A blob URL carries its origin inside
  // it, which wins over the page's. A data URL has none, so the page's is used, and if that has
  // none either the result is empty.
  const struct {
    const char* download;
    const char* page;
    const char* origin;
  } cases[] = {
      {"https://files.example:8443/a/b.pdf?x=1", "https://wallet.example/", "https://files.example:8443"},
      {"http://127.0.0.1:5000/file", "https://wallet.example/", "http://127.0.0.1:5000"},
      {"blob:https://frame.example/3f2a", "https://wallet.example/", "https://frame.example"},
      {"data:text/plain,hi", "https://wallet.example/x", "https://wallet.example"},
      {"data:text/plain,hi", "about:blank", ""},
      {"not a url", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.download);
    EXPECT_EQ(download_source_origin(c.download, c.page), c.origin);
  }
}

TEST(DownloadName, FoldersUnderHomeAreShownFromTilde) {
  const std::optional<std::string> home = "/home/u";
  EXPECT_EQ(folder_for_display("/home/u/Downloads", home), "~/Downloads");
  // A slash at the end of the home path is ignored, and home itself becomes a bare tilde.
  EXPECT_EQ(folder_for_display("/home/u", std::optional<std::string>("/home/u/")), "~");
  // The match must end at a path separator: /home/u is only a textual prefix of /home/user2.
  EXPECT_EQ(folder_for_display("/home/user2/x", home), "/home/user2/x");
  EXPECT_EQ(folder_for_display("/srv/x", home), "/srv/x");
  EXPECT_EQ(folder_for_display("/srv/x", std::nullopt), "/srv/x");
  // With / as home every absolute path would lie below it, so nothing is shortened.
  EXPECT_EQ(folder_for_display("/srv/x", std::optional<std::string>("/")), "/srv/x");
}

struct FakeEnvironment {
  std::map<std::string, std::string> vars;
  std::map<std::string, std::string> files;
  std::set<std::string> directories;

  // getenv and read_file refer to this object, so it must outlive the returned environment, and
  // later edits show through at once. There is no account home, which leaves HOME as the only
  // source of a home directory.
  DirectoryEnvironment env() const {
    DirectoryEnvironment e;
    e.getenv = [this](const std::string& n) -> std::optional<std::string> {
      auto it = vars.find(n);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    e.account_home = [] { return std::optional<std::string>(); };
    e.read_file = [this](const std::string& p) -> std::optional<std::string> {
      auto it = files.find(p);
      return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    e.executable_path = [] { return std::optional<std::string>(); };
    return e;
  }
  bool is_directory(const std::string& p) const { return directories.count(p) > 0; }
};

TEST(DownloadName, TheDialogOpensInTheDownloadDirectoryElseHome) {
  FakeEnvironment f;
  f.vars["HOME"] = "/home/u";
  // The steps below build on one another: f gains entries and loses none, and each call looks at
  // its current state.
  const auto folder = [&] {
    return proposed_download_folder(f.env(), [&](const std::string& p) { return f.is_directory(p); });
  };
  EXPECT_EQ(folder(), std::nullopt);  // not even home exists
  f.directories.insert("/home/u");
  EXPECT_EQ(folder(), "/home/u");  // no user-dirs.dirs
  f.files["/home/u/.config/user-dirs.dirs"] = "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  // A configured folder is proposed only if it exists; otherwise home is tried next.
  EXPECT_EQ(folder(), "/home/u");  // configured, but not there
  f.directories.insert("/home/u/Downloads");
  EXPECT_EQ(folder(), "/home/u/Downloads");
  // The old file and its directory are still there, so getting /data/dl shows that the file under
  // XDG_CONFIG_HOME is read in place of the one in .config.
  f.vars["XDG_CONFIG_HOME"] = "/cfg";
  f.files["/cfg/user-dirs.dirs"] = "XDG_DOWNLOAD_DIR=\"/data/dl\"\n";
  f.directories.insert("/data/dl");
  EXPECT_EQ(folder(), "/data/dl");
}

}  // namespace
}  // namespace talvo::desktop
