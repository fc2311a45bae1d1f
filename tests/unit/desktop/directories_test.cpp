/*
 * Checks how numeric directory codes become paths, drawing on environment variables, the account
 * record, the location of the executable and the user-dirs.dirs file. The fixture makes a home
 * directory under a temporary root and points HOME at it in a FakeEnv. Tests edit that fake, and
 * resolve() builds a new environment from it on each call, so an edit takes effect at the next
 * call. Codes 1 to 23 are valid; failures come back as a Result with an error text.
 */
#include "desktop/directories.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace talvo::desktop {
namespace {

namespace fs = std::filesystem;
// The first name is appended for the per-application codes 13 to 17, the second forms the resource
// directory under lib for code 11.
const AppNames kApp{"com.talvo.wallet", "talvo-wallet"};

// A fake process environment; files are read from the real file system so that
// user-dirs.dirs is a real temporary file.
struct FakeEnv {
  std::map<std::string, std::string> vars;
  // Consulted when HOME is missing or empty; nullopt stands for an account without a home.
  std::optional<std::string> account_home = "/home/account";
  std::optional<std::string> exe = "/opt/talvo/bin/talvo-wallet";

  // Starts from the system environment and replaces three of its functions. The lambdas hold
  // copies, so a returned environment stays usable after the fake has changed or gone, but does
  // not see later edits.
  DirectoryEnvironment env() const {
    DirectoryEnvironment e = system_directory_environment();
    e.getenv = [vars = vars](const std::string& n) -> std::optional<std::string> {
      auto it = vars.find(n);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    e.account_home = [h = account_home] { return h; };
    e.executable_path = [x = exe] { return x; };
    return e;
  }
};

class DirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/talvo-dirs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "home" / ".config");
    fake_.vars["HOME"] = (root_ / "home").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // An empty config means .config in the fake home; another directory is created first if needed.
  // Opening the file truncates it, so a second call replaces the earlier text.
  void write_user_dirs(const std::string& text, const fs::path& config = {}) {
    fs::path dir = config.empty() ? root_ / "home" / ".config" : config;
    fs::create_directories(dir);
    std::ofstream(dir / "user-dirs.dirs") << text;
  }
  Result<std::string> resolve(int code, std::string_view rel = {}) {
    return resolve_directory(code, rel, fake_.env(), kApp);
  }
  std::string home() const { return (root_ / "home").string(); }

  fs::path root_;
  FakeEnv fake_;
};

TEST_F(DirectoriesTest, HomeBasedDefaultsForEveryCode) {
  write_user_dirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
      "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
      "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
  fake_.vars["XDG_RUNTIME_DIR"] = "/run/user/1000";
  const std::string h = home();
  // Codes 4 and 5 share a path, as do 14 and 15. Code 11 goes from /opt/talvo/bin/talvo-wallet up
  // to /opt/talvo and down into lib/talvo-wallet. Code 8 shows that an entry may be absolute
  // instead of starting with $HOME. TMPDIR is not set in the fake, which gives /tmp for code 12.
  const std::map<int, std::string> expected = {
      {1, h + "/Music"},
      {2, h + "/.cache"},
      {3, h + "/.config"},
      {4, h + "/.local/share"},
      {5, h + "/.local/share"},
      {6, h + "/Documents"},
      {7, h + "/Downloads"},
      {8, "/srv/pictures"},
      {9, h + "/Public"},
      {10, h + "/Videos"},
      {11, "/opt/talvo/lib/talvo-wallet"},
      {12, "/tmp"},
      {13, h + "/.config/com.talvo.wallet"},
      {14, h + "/.local/share/com.talvo.wallet"},
      {15, h + "/.local/share/com.talvo.wallet"},
      {16, h + "/.cache/com.talvo.wallet"},
      {17, h + "/.local/share/com.talvo.wallet/logs"},
      {18, h + "/Desktop"},
      {19, h + "/.local/bin"},
      {20, h + "/.local/share/fonts"},
      {21, h},
      {22, "/run/user/1000"},
      {23, h + "/Templates"},
  };
  for (int code = 1; code <= 23; ++code) {
    auto r = resolve(code);
    ASSERT_TRUE(r.ok()) << "code " << code << ": " << r.error();
    // at() throws for a missing key, so a gap in the table cannot pass unnoticed.
    EXPECT_EQ(*r, expected.at(code)) << "code " << code;
  }
}

TEST_F(DirectoriesTest, XdgVariablesOnlyWhenAbsolute) {
  struct Case {
    const char* var;
    const char* value;
    int code;
    std::string expected;
  };
  const std::string h = home();
  // An empty value is treated like a relative one: both fall back to the default of that variable
  // instead of failing.
  const Case cases[] = {
      {"XDG_DATA_HOME", "/data", 14, "/data/com.talvo.wallet"},
      {"XDG_DATA_HOME", "data", 14, h + "/.local/share/com.talvo.wallet"},  // relative: ignored
      {"XDG_DATA_HOME", "", 4, h + "/.local/share"},
      {"XDG_CACHE_HOME", "/c", 16, "/c/com.talvo.wallet"},
      {"XDG_CACHE_HOME", "./c", 2, h + "/.cache"},
      {"XDG_CONFIG_HOME", "/cfg", 13, "/cfg/com.talvo.wallet"},
      {"XDG_BIN_HOME", "/b", 19, "/b"},
      {"XDG_BIN_HOME", "b", 19, h + "/.local/bin"},
      {"TMPDIR", "/var/tmp", 12, "/var/tmp"},
      {"TMPDIR", "tmp", 12, "/tmp"},
  };
  for (const auto& c : cases) {
    fake_.vars[c.var] = c.value;
    auto r = resolve(c.code);
    ASSERT_TRUE(r.ok()) << c.var << "=" << c.value << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.var << "=" << c.value;
    // fake_ lives for the whole test, so each row has to take its variable out again to leave only
    // HOME for the next.
    fake_.vars.erase(c.var);
  }
}

TEST_F(DirectoriesTest, EmptyHomeFallsBackToAccountRecord) {
  // Set but empty counts as missing. Taken literally, it would put .local/share directly under the
  // root directory.
  fake_.vars["HOME"] = "";
  EXPECT_EQ(*resolve(21), "/home/account");
  EXPECT_EQ(*resolve(5, "com.talvo.wallet"), "/home/account/.local/share/com.talvo.wallet");

  fake_.vars.erase("HOME");
  EXPECT_EQ(*resolve(3), "/home/account/.config");
}

TEST_F(DirectoriesTest, NoHomeAtAllFailsHomeBasedCodesOnly) {
  fake_.vars.erase("HOME");
  fake_.account_home = std::nullopt;
  // Code 1 belongs here as well: without a home or XDG_CONFIG_HOME there is no place to look for
  // user-dirs.dirs.
  for (int code : {1, 2, 3, 4, 5, 13, 14, 17, 19, 20, 21}) EXPECT_FALSE(resolve(code).ok()) << code;
  fake_.vars["XDG_DATA_HOME"] = "/data";
  // An absolute XDG variable replaces the whole home-based part, so code 14 works again with no
  // home at all; the temporary directory never needed one.
  EXPECT_EQ(*resolve(14), "/data/com.talvo.wallet");
  EXPECT_EQ(*resolve(12), "/tmp");
}

TEST_F(DirectoriesTest, RuntimeNeedsXdgRuntimeDir) {
  auto r = resolve(22);
  // The runtime directory has no default, unlike the other XDG base directories tested above, so
  // the error names the variable to set.
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("XDG_RUNTIME_DIR"), std::string::npos);
  fake_.vars["XDG_RUNTIME_DIR"] = "run";  // relative counts as unset
  EXPECT_FALSE(resolve(22).ok());
}

TEST_F(DirectoriesTest, UserDirectoryEntries) {
  // Written in the config directory that XDG_CONFIG_HOME names.
  fake_.vars["XDG_CONFIG_HOME"] = (root_ / "cfg").string();
  // After C++ unescaping, the documents entry reads \"Docs\" in the file, and the parser turns
  // each \" into a plain quote. Pictures is given twice, and the later line wins.
  write_user_dirs(
      "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
      "  XDG_DESKTOP_DIR = \"$HOME/\"\n"         // the home directory itself: absent
      "XDG_DOWNLOAD_DIR=\"$HOME\"\n"             // likewise
      "XDG_VIDEOS_DIR=\"relative/videos\"\n"     // neither form: absent
      "#XDG_TEMPLATES_DIR=\"$HOME/T\"\n"         // comment
      "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
      "XDG_PICTURES_DIR=\"$HOME/Old\"\n"
      "XDG_PICTURES_DIR=\"$HOME/New\"\n",
      root_ / "cfg");
  const std::string h = home();
  EXPECT_EQ(*resolve(1), h + "/Music");
  EXPECT_EQ(*resolve(6), h + "/My \"Docs\"");
  EXPECT_EQ(*resolve(8), h + "/New");
  // Codes 18, 7, 10 and 23 match the desktop, download, videos and templates lines rejected above;
  // 9 has no line at all. No default is made up for them.
  for (int code : {18, 7, 10, 23, 9}) {
    auto r = resolve(code);
    ASSERT_FALSE(r.ok()) << code;
    EXPECT_NE(r.error().find("XDG_"), std::string::npos) << r.error();
  }
}

TEST_F(DirectoriesTest, MissingUserDirsFileFails) {
  auto r = resolve(1);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("XDG_MUSIC_DIR"), std::string::npos) << r.error();
}

TEST_F(DirectoriesTest, RelativePathIsAppended) {
  const std::string h = home();
  EXPECT_EQ(*resolve(21, "a/b.txt"), h + "/a/b.txt");
  EXPECT_EQ(*resolve(14, "x"), h + "/.local/share/com.talvo.wallet/x");
  // The slash already at the end must not be doubled when the relative path is joined on.
  fake_.vars["TMPDIR"] = "/var/tmp/";
  EXPECT_EQ(*resolve(12, "f"), "/var/tmp/f");
  // An empty relative path leaves the directory unchanged, with no slash added.
  EXPECT_EQ(*resolve(21, ""), h);
}

TEST_F(DirectoriesTest, ResourceDirectoryFromExecutable) {
  struct Case {
    std::optional<std::string> exe;
    std::optional<std::string> appdir;
    std::optional<std::string> expected;  // nullopt: failure
  };
  // An executable in a bin directory leads to lib/talvo-wallet beside that bin; anywhere else, as
  // in a build tree, its own directory is used. APPDIR changes nothing when the executable lies
  // outside it, and an unknown executable path is a failure.
  const Case cases[] = {
      {"/usr/bin/talvo-wallet", std::nullopt, "/usr/lib/talvo-wallet"},
      {"/tmp/.mount_x/usr/bin/talvo-wallet", "/tmp/.mount_x", "/tmp/.mount_x/usr/lib/talvo-wallet"},
      {"/work/build/talvo-wallet", std::nullopt, "/work/build"},
      {"/work/build/talvo-wallet", "/elsewhere", "/work/build"},  // not inside the image
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    fake_.exe = c.exe;
    // The erase matters: otherwise the APPDIR of the second row would still be set in the third.
    if (c.appdir) fake_.vars["APPDIR"] = *c.appdir; else fake_.vars.erase("APPDIR");
    auto r = resolve(11);
    if (c.expected) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, *c.expected);
    } else {
      EXPECT_FALSE(r.ok());
    }
  }
}

TEST_F(DirectoriesTest, UnknownCodesFail) {
  // 0 and 24 are the values just outside the valid range.
  for (int code : {0, 24, -1, 1000}) EXPECT_FALSE(resolve(code).ok()) << code;
}

}  // namespace
}  // namespace talvo::desktop
