#include "host/data_directory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "host/drag_drop.hpp"
#include "host/web_context.hpp"
#include "support/url.hpp"

namespace talvo::host {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class DirectoryTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/talvo-datadir-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(DirectoryTreeTest, MissingDirectoriesAreCreatedPrivate) {
  const fs::path existing = root_ / "share";
  fs::create_directory(existing);
  chmod(existing.c_str(), 0755);
  const fs::path target = existing / "a" / "b" / "com.talvo.wallet";
  ASSERT_TRUE(create_directory_tree(target.string()).ok());
  for (const auto& p : {existing / "a", existing / "a" / "b", target}) EXPECT_EQ(mode_of(p), 0700u) << p;
  EXPECT_EQ(mode_of(existing), 0755u);  // what was there is left alone

  ASSERT_TRUE(create_directory_tree(target.string() + "/").ok());  // again: nothing to do
  EXPECT_EQ(mode_of(target), 0700u);
}

TEST_F(DirectoryTreeTest, FailureNamesThePathAndTheReason) {
  const fs::path file = root_ / "file";
  std::ofstream(file) << "x";
  auto r = create_directory_tree((file / "com.talvo.wallet").string());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(file.string()), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("Not a directory"), std::string::npos) << r.error();

  auto same = create_directory_tree(file.string());  // a file where the directory should be
  ASSERT_FALSE(same.ok());
  EXPECT_NE(same.error().find("Not a directory"), std::string::npos) << same.error();
}

TEST(DataDirectoryFor, RecordDirectoryWinsElseLocalDataWithIdentifier) {
  DirectoryEnvironment env;
  env.getenv = [](const std::string& n) -> std::optional<std::string> {
    if (n == "HOME") return std::string("/home/u");
    return std::nullopt;
  };
  context::WindowRecord record;
  EXPECT_EQ(data_directory_for(record, "com.talvo.wallet", env), "/home/u/.local/share/com.talvo.wallet");
  record.data_directory = "/custom";
  EXPECT_EQ(data_directory_for(record, "com.talvo.wallet", env), "/custom");

  context::WindowRecord plain;
  DirectoryEnvironment homeless;  // no HOME, no account record
  EXPECT_EQ(data_directory_for(plain, "com.talvo.wallet", homeless), std::nullopt);
}

TEST(DroppedUris, BecomeDecodedFilePaths) {
  EXPECT_EQ(paths_from_uris({"file:///home/u/My%20File.txt", "file:///tmp/%C3%A9t%C3%A9", "/already/a/path",
                             "file://"}),
            (std::vector<std::string>{"/home/u/My File.txt", "/tmp/\xC3\xA9t\xC3\xA9", "/already/a/path"}));
  EXPECT_TRUE(paths_from_uris({}).empty());
}

TEST(AutomationSwitch, OnlyExactlyTrue) {
  EXPECT_TRUE(automation_requested("true"));
  for (const char* v : {"TRUE", "True", "1", "yes", "true ", "", static_cast<const char*>(nullptr)})
    EXPECT_FALSE(automation_requested(v)) << (v ? v : "(unset)");
}

TEST(ProxyAddress, SchemeHostAndPort) {
  struct Case {
    const char* url;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"http://proxy.example", "http://proxy.example:80"},
      {"socks5://127.0.0.1:9050", "socks5://127.0.0.1:9050"},
      {"socks5://127.0.0.1", "socks5://127.0.0.1:1080"},
      {"https://proxy.example:443", std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = support::parse_url(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(proxy_address(*url), c.expected) << c.url;
  }
}

}  // namespace
}  // namespace talvo::host
