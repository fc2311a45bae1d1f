/*
 * Checks how the data directory is chosen and how it is created. The creation tests build real
 * trees under a temporary root and look at permission bits and error texts; the choice is tested
 * with a made-up environment by comparing paths.
 */
#include "desktop/data_directory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace talvo::desktop {
namespace {

namespace fs = std::filesystem;

// The mask drops the file type but keeps setuid, setgid and sticky along with the permissions, so
// an unexpected special bit fails the comparison too.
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
  // The mode given at creation depends on the umask. Setting it here makes it 0755 in any case,
  // which differs from the 0700 expected of new directories.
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
  // A regular file stands where a parent directory is needed, and the message must carry both its
  // path and the system's reason.
  auto r = create_directory_tree((file / "com.talvo.wallet").string());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(file.string()), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("Not a directory"), std::string::npos) << r.error();

  // That the path exists is not enough for success; what is there must be a directory.
  auto same = create_directory_tree(file.string());  // a file where the directory should be
  ASSERT_FALSE(same.ok());
  EXPECT_NE(same.error().find("Not a directory"), std::string::npos) << same.error();
}

TEST(DataDirectoryFor, RecordDirectoryWinsElseLocalDataWithIdentifier) {
  DirectoryEnvironment env;
  // Only HOME is answered, so XDG_DATA_HOME counts as unset and the default under .local/share
  // applies.
  env.getenv = [](const std::string& n) -> std::optional<std::string> {
    if (n == "HOME") return std::string("/home/u");
    return std::nullopt;
  };
  context::WindowRecord record;
  EXPECT_EQ(data_directory_for(record, "com.talvo.wallet", env), "/home/u/.local/share/com.talvo.wallet");
  // A directory from the record is used as it stands; the identifier is appended only to the
  // default location.
  record.data_directory = "/custom";
  EXPECT_EQ(data_directory_for(record, "com.talvo.wallet", env), "/custom");

  context::WindowRecord plain;
  DirectoryEnvironment homeless;  // no HOME, no account record
  // Without any home the result is empty, rather than a path built on an empty prefix.
  EXPECT_EQ(data_directory_for(plain, "com.talvo.wallet", homeless), std::nullopt);
}

}  // namespace
}  // namespace talvo::desktop
