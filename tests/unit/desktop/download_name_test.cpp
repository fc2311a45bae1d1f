#include "desktop/download_name.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace talvo::desktop {
namespace {

TEST(DownloadName, SuggestedNamesBecomeOneSafeFileName) {
  const struct {
    const char* what;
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
      {"empty", "", "download"},
      {"only dots", "..", "download"},
      {"only spaces and dots", " . ", "download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sanitise_download_name(c.suggested), c.proposed);
  }
}

TEST(DownloadName, LongNamesAreCutOnACharacterBoundaryKeepingTheExtension) {
  const std::string stem(300, 'a');
  EXPECT_EQ(sanitise_download_name(stem + ".tar.gz"), std::string(252, 'a') + ".gz");
  EXPECT_EQ(sanitise_download_name(stem), std::string(255, 'a'));
  // 2-byte characters: 254 bytes fit, the 255th would split one.
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "\xC3\xA4";
  EXPECT_EQ(sanitise_download_name(umlauts), umlauts.substr(0, 254));
  // An "extension" too long to be one is cut like the rest.
  EXPECT_EQ(sanitise_download_name("x." + std::string(300, 'b')), "x." + std::string(253, 'b'));
}

struct FakeEnvironment {
  std::map<std::string, std::string> vars;
  std::map<std::string, std::string> files;
  std::set<std::string> directories;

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
  const auto folder = [&] {
    return proposed_download_folder(f.env(), [&](const std::string& p) { return f.is_directory(p); });
  };
  EXPECT_EQ(folder(), std::nullopt);  // not even home exists
  f.directories.insert("/home/u");
  EXPECT_EQ(folder(), "/home/u");  // no user-dirs.dirs
  f.files["/home/u/.config/user-dirs.dirs"] = "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  EXPECT_EQ(folder(), "/home/u");  // configured, but not there
  f.directories.insert("/home/u/Downloads");
  EXPECT_EQ(folder(), "/home/u/Downloads");
  f.vars["XDG_CONFIG_HOME"] = "/cfg";
  f.files["/cfg/user-dirs.dirs"] = "XDG_DOWNLOAD_DIR=\"/data/dl\"\n";
  f.directories.insert("/data/dl");
  EXPECT_EQ(folder(), "/data/dl");
}

}  // namespace
}  // namespace talvo::desktop
