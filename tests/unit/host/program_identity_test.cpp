#include "host/process/program_identity.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

extern char** environ;

namespace talvo::host {
namespace {

namespace fs = std::filesystem;

class ProgramIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/talvo-identity-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  int open_file(const fs::path& p) {
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  ~ProgramIdentityTest() override {
    for (int fd : fds_) close(fd);
  }

  fs::path dir_;
  std::vector<int> fds_;
};

TEST_F(ProgramIdentityTest, TheSameBytesAreTheSameProgram) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path copy = dir_ / "copy";
  fs::copy_file(self, copy);
  const fs::path changed = dir_ / "changed";
  fs::copy_file(self, changed);
  {
    // One byte different, in the middle, the size the same.
    std::fstream f(changed, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(fs::file_size(changed) / 2));
    const char c = static_cast<char>(f.get());
    f.seekp(static_cast<std::streamoff>(fs::file_size(changed) / 2));
    f.put(static_cast<char>(c ^ 1));
  }
  const fs::path shorter = dir_ / "shorter";
  fs::copy_file(self, shorter);
  fs::resize_file(shorter, fs::file_size(self) - 1);

  const int mine = open_file(self);
  EXPECT_TRUE(same_file_content(mine, open_file(self)));
  EXPECT_TRUE(same_file_content(mine, open_file(copy)));
  EXPECT_FALSE(same_file_content(mine, open_file(changed)));
  EXPECT_FALSE(same_file_content(mine, open_file(shorter)));
  EXPECT_FALSE(same_file_content(mine, open_file(dir_)));
}

TEST_F(ProgramIdentityTest, OnlyAProcessOfThisProgramIsThisProgram) {
  EXPECT_TRUE(runs_this_program(getpid()));
  EXPECT_FALSE(runs_this_program(0));
  EXPECT_FALSE(runs_this_program(-1));
  pid_t child = 0;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  EXPECT_FALSE(runs_this_program(child));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(runs_this_program(child));  // gone
}

}  // namespace
}  // namespace talvo::host
