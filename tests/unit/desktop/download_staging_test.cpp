/*
 * Checks how a finished download gets from its staging folder to the name the user chose, without
 * touching a disk. Three pure helpers are held against tables of accepted and refused input. The
 * move itself runs against FakeFiles, whose ops() hands move_into_place callbacks that work on a
 * map and, except for unlink, can be told to fail. Each move is judged by the errno it returns and
 * by the content left at the chosen name.
 */
#include "desktop/download_staging.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace talvo::desktop {
namespace {

TEST(DownloadStaging, OnlyOurStagingFoldersAreRecognised) {
  EXPECT_TRUE(is_staging_folder("/home/u/Downloads/.talvo-download-a1B2c3"));
  EXPECT_TRUE(is_staging_folder("/.talvo-download-zzzzzz"));
  // After the prefix exactly six characters are needed: a1B2c has five and a1B2c3d seven. "../../"
  // has six as well, so length alone must not decide. Paths that do not start at the root are
  // refused even when the name is right.
  for (const char* other : {"", ".talvo-download-a1B2c3", "relative/.talvo-download-a1B2c3", "/home/u",
                            "/home/u/.talvo-download-", "/home/u/.talvo-download-a1B2c", "/home/u/.talvo-download-a1B2c3d",
                            "/home/u/.talvo-download-../../", "/home/u/.talvo-download-a1B2c3/", "/home/u/talvo-download-a1B2c3"})
    EXPECT_FALSE(is_staging_folder(other)) << other;
}

TEST(DownloadStaging, ARecordNamesItsOwner) {
  EXPECT_EQ(staging_record_owner("1234-0"), 1234);
  EXPECT_EQ(staging_record_owner("7-15"), 7);
  // 0-1 has the right shape, but 0 is no owner. Twenty nines do not fit in 64 bits and must give
  // nullopt, not a wrapped number.
  for (const char* other : {"", "-", "1234", "1234-", "-1", "0-1", "12a-1", "1-x", "1-2-3", ".tmp", "99999999999999999999-1"})
    EXPECT_EQ(staging_record_owner(other), std::nullopt) << other;
}

TEST(DownloadStaging, ReasonsForTheUser) {
  const struct {
    int error;
    DownloadFailure failure;
  } cases[] = {
      {ENOSPC, DownloadFailure::NoSpace},        {EDQUOT, DownloadFailure::NoSpace},
      {EACCES, DownloadFailure::NoPermission},   {EROFS, DownloadFailure::NoPermission},
      {EPERM, DownloadFailure::NoPermission},    {EEXIST, DownloadFailure::NameTaken},
      {EIO, DownloadFailure::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_from_errno(c.error), c.failure) << c.error;
}

// A file system in a map: path -> content. Each call can be made to fail with an errno.
struct FakeFiles {
  std::map<std::string, std::string> files;
  std::map<std::string, int> fail;  // operation name -> errno
  std::vector<std::string> calls;

  // Overwrites whatever is at the target, as a POSIX rename does, so a caller that must not
  // replace has to check first.
  int take(const std::string& from, const std::string& to) {
    files[to] = files[from];
    files.erase(from);
    return 0;
  }
  // The callbacks capture this, so the FakeFiles has to outlive the operations it returns.
  PlaceOperations ops() {
    PlaceOperations o;
    auto failing = [this](const char* op) -> int {
      calls.push_back(op);
      auto it = fail.find(op);
      return it == fail.end() ? 0 : it->second;
    };
    o.rename = [=, this](const std::string& a, const std::string& b) {
      if (int e = failing("rename")) return e;
      return take(a, b);
    };
    // An injected error comes before the EEXIST check: with EINVAL set, a taken name goes
    // unreported here and the fallback has to find it.
    o.rename_noreplace = [=, this](const std::string& a, const std::string& b) {
      if (int e = failing("rename_noreplace")) return e;
      if (files.count(b)) return EEXIST;
      return take(a, b);
    };
    o.link = [=, this](const std::string& a, const std::string& b) {
      if (int e = failing("link")) return e;
      if (files.count(b)) return EEXIST;
      files[b] = files[a];
      return 0;
    };
    o.create_exclusive = [=, this](const std::string& p) {
      if (int e = failing("create_exclusive")) return e;
      if (files.count(p)) return EEXIST;
      files[p] = "";
      return 0;
    };
    o.unlink = [=, this](const std::string& p) {
      calls.push_back("unlink");
      files.erase(p);
      return 0;
    };
    return o;
  }
};

TEST(DownloadStaging, AFileTheUserDidNotAgreeToReplaceIsNeverReplaced) {
  const std::string staged = "/d/.talvo-download-abcdef/download", final_path = "/d/report.txt";
  const struct {
    const char* what;
    bool replace;
    bool taken;  // a file of the user's is at the chosen name
    std::map<std::string, int> fail;
    int result;
    const char* at_final;  // content at the chosen name afterwards, nullptr: none
  } cases[] = {
      {"a free name", false, false, {}, 0, "body"},
      {"a name taken meanwhile", false, true, {}, EEXIST, "mine"},
      {"replacing confirmed", true, true, {}, 0, "body"},
      {"no no-replace rename: a hard link", false, false, {{"rename_noreplace", EINVAL}}, 0, "body"},
      {"no no-replace rename, name taken", false, true, {{"rename_noreplace", EINVAL}}, EEXIST, "mine"},
      {"no such call at all", false, true, {{"rename_noreplace", ENOSYS}}, EEXIST, "mine"},
      {"nor hard links: the name is claimed first", false, false,
       {{"rename_noreplace", EINVAL}, {"link", EPERM}}, 0, "body"},
      {"nor hard links, name taken", false, true, {{"rename_noreplace", EINVAL}, {"link", EPERM}}, EEXIST, "mine"},
      {"nor hard links, the rename fails: our claim goes", false, false,
       {{"rename_noreplace", EINVAL}, {"link", EPERM}, {"rename", EIO}}, EIO, nullptr},
      {"a real failure is not retried", false, false, {{"rename_noreplace", ENOSPC}}, ENOSPC, nullptr},
  };
  // Traced for the failing rename: rename_noreplace gives EINVAL, link gives EPERM, the name is
  // claimed with an empty file, then rename gives EIO. The result is EIO and the claim must be
  // gone again, or the user would find an empty report.txt.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFiles fs;
    fs.files[staged] = "body";
    if (c.taken) fs.files[final_path] = "mine";
    fs.fail = c.fail;
    EXPECT_EQ(move_into_place(staged, final_path, c.replace, fs.ops()), c.result);
    if (c.at_final) {
      EXPECT_EQ(fs.files[final_path], c.at_final);
    } else {
      // Uses count because operator[] would insert an empty entry, and no file would look like an
      // empty one.
      EXPECT_EQ(fs.files.count(final_path), 0u);
    }
  }
}

}  // namespace
}  // namespace talvo::desktop
