/*
 * Runs own_file_fault over a table of file modes and owners, with 1000 as the user's id
 * throughout.
 */
#include "desktop/own_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace talvo::desktop {
namespace {

TEST(OwnFileFault, OnlyTheUsersRegularFilePasses) {
  // The character device belongs to owner 0 yet expects NotRegular, not OtherOwner: the file type
  // is judged before the owner.
  const struct {
    mode_t mode;
    uid_t owner;
    FileFault fault;
  } cases[] = {
      {S_IFREG | 0600, 1000, FileFault::None},    {S_IFREG | 0644, 1001, FileFault::OtherOwner},
      {S_IFLNK | 0777, 1000, FileFault::SymbolicLink}, {S_IFDIR | 0700, 1000, FileFault::Directory},
      {S_IFIFO | 0600, 1000, FileFault::NotRegular}, {S_IFCHR | 0666, 0, FileFault::NotRegular},
      {S_IFSOCK | 0600, 1000, FileFault::NotRegular}, {S_IFBLK | 0600, 1000, FileFault::NotRegular},
  };
  for (const auto& c : cases) EXPECT_EQ(own_file_fault(c.mode, c.owner, 1000), c.fault) << std::oct << c.mode;
}

}  // namespace
}  // namespace talvo::desktop
