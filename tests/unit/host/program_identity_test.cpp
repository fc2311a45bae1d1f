#include "host/process/program_identity.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace talvo::host {
namespace {

namespace fs = std::filesystem;

// Waits until the child's executable link reads `target` (it reads the spawning program's
// until the child has run exec).
void wait_for_exe(pid_t pid, const std::string& target) {
  for (int i = 0; i < 200; ++i) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string() == target) return;
    usleep(10000);
  }
  ADD_FAILURE() << pid << " never ran " << target;
}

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

// A program updated while it ran (its file replaced by a rename, as a package update does)
// and the one started from the new file at the same path take each other for this program; a
// program elsewhere with other bytes is not.
TEST_F(ProgramIdentityTest, AProgramUpdatedWhileItRanIsStillThisProgram) {
  const fs::path program = dir_ / "program";
  fs::copy_file("/bin/sleep", program);
  const auto start = [](const fs::path& path, std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string file = path.string();
    argv.push_back(file.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  };
  const pid_t old_one = start(program, {"30"});
  // The update: another file (of other bytes) renamed over the path.
  const fs::path update = dir_ / "update";
  fs::copy_file("/bin/tail", update);
  fs::rename(update, program);
  const pid_t new_one = start(program, {"-f", "/dev/null"});
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::copy_file("/bin/sleep", elsewhere);
  const pid_t other = start(elsewhere, {"30"});
  // posix_spawn may return before a child has run exec: each is looked at once it runs its file.
  wait_for_exe(old_one, program.string() + " (deleted)");
  wait_for_exe(new_one, program.string());
  wait_for_exe(other, elsewhere.string());

  const auto proc = [](pid_t pid) { return "/proc/" + std::to_string(pid); };
  EXPECT_TRUE(same_program(proc(new_one), proc(old_one)));
  EXPECT_FALSE(same_program(proc(new_one), proc(other)));   // other bytes, other path
  EXPECT_TRUE(same_program(proc(old_one), proc(other)));    // the same bytes (both sleep)
  EXPECT_TRUE(same_program(proc(old_one), proc(new_one)));  // and the other way round

  // In a mount namespace of its own a process can put any file at the program's path: there
  // the path says nothing.
  pid_t masked = -1;
  if (geteuid() == 0) {
    const std::string script = "mount --bind /bin/sleep '" + program.string() + "' && exec '" + program.string() + "' 30";
    masked = start("/usr/bin/unshare", {"--mount", "--propagation", "private", "sh", "-c", script});
    for (int i = 0; i < 200 && fs::read_symlink(proc(masked) + "/exe").string().find("program") == std::string::npos; ++i)
      usleep(10000);
    ASSERT_NE(fs::read_symlink(proc(masked) + "/exe").string().find("program"), std::string::npos);
    EXPECT_FALSE(same_program(proc(new_one), proc(masked)));
  }
  for (pid_t pid : {old_one, new_one, other, masked}) {
    if (pid <= 0) continue;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace
}  // namespace talvo::host
