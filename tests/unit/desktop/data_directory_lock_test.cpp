/*
 * Checks that one holder at a time can lock a data directory, and what a refused caller is told.
 * Each test calls lock_data_directory on a fresh temporary directory and gets either a
 * DataDirectoryLock, which holds the lock for as long as it lives, or a LockRefused that gives the
 * reason. The tests follow the lock through moves, waiting and child processes, then put things
 * other than the user's regular file in its place.
 */
#include "desktop/data_directory_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

// POSIX leaves it to the program to declare this; posix_spawn below passes it on to the child.
extern char** environ;

namespace talvo::desktop {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class DataDirectoryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/talvo-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Each attempt opens the file afresh, as another process would: flock locks belong to the
  // open file, so a second open in this process is refused like a second program.
  std::variant<DataDirectoryLock, LockRefused> attempt(milliseconds wait = milliseconds{0}) {
    return lock_data_directory(dir_.string(), wait);
  }
  // A variant can contain a lock object that holds nothing, so the object itself is asked too.
  static bool held(const std::variant<DataDirectoryLock, LockRefused>& r) {
    return std::holds_alternative<DataDirectoryLock>(r) && std::get<DataDirectoryLock>(r).held();
  }
  static bool held_elsewhere(const std::variant<DataDirectoryLock, LockRefused>& r) {
    return std::holds_alternative<LockRefused>(r) && std::get<LockRefused>(r).kind == LockRefusal::HeldElsewhere;
  }
  // Gives None for a lock or for any other refusal, so a comparison with a real fault fails in
  // those cases.
  static FileFault unusable(const std::variant<DataDirectoryLock, LockRefused>& r) {
    if (!std::holds_alternative<LockRefused>(r) || std::get<LockRefused>(r).kind != LockRefusal::Unusable)
      return FileFault::None;
    return std::get<LockRefused>(r).fault;
  }

  fs::path dir_;
};

TEST_F(DataDirectoryLockTest, OneHolderAtATimeAndTheLockGoesWithIt) {
  auto first = attempt();
  ASSERT_TRUE(held(first));
  EXPECT_TRUE(fs::exists(dir_ / kLockFileName));
  EXPECT_TRUE(held_elsewhere(attempt()));
  EXPECT_TRUE(held_elsewhere(attempt(milliseconds{120})));  // a holder that stays is refused

  DataDirectoryLock moved = std::move(std::get<DataDirectoryLock>(first));
  EXPECT_TRUE(held_elsewhere(attempt()));  // moving keeps it
  // Assigning an empty lock releases the one held until now. The attempt that follows would be
  // refused otherwise.
  moved = DataDirectoryLock();
  EXPECT_TRUE(held(attempt()));
}

TEST_F(DataDirectoryLockTest, AHolderThatLetsGoWithinTheWaitIsWaitedFor) {
  // Kept behind a pointer so that the thread can end the holder's life, and with it the lock, by
  // calling reset.
  auto first = std::make_unique<std::variant<DataDirectoryLock, LockRefused>>(attempt());
  ASSERT_TRUE(held(*first));
  std::thread closing([&] {
    std::this_thread::sleep_for(milliseconds{150});
    first.reset();
  });
  // Ten seconds is only the upper bound; the lock comes free after about 150 ms. A result of
  // HeldElsewhere would mean the wait gave up early.
  auto second = attempt(milliseconds{10000});
  closing.join();
  EXPECT_TRUE(held(second));
}

TEST_F(DataDirectoryLockTest, ProgramsStartedByTheHolderDoNotKeepTheLock) {
  auto first = std::make_unique<std::variant<DataDirectoryLock, LockRefused>>(attempt());
  ASSERT_TRUE(held(*first));
  pid_t child = 0;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_path, seconds, nullptr};
  // The child starts while the lock is held and inherits every descriptor not marked
  // close-on-exec. A flock lasts until all copies of its descriptor are closed, so an inherited
  // one would keep the directory locked for the child's 30 seconds.
  ASSERT_EQ(posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  first.reset();  // the holder ends; the engine process it started lives on
  EXPECT_TRUE(held(attempt()));
  kill(child, SIGKILL);
  // Collects the killed child so that it does not stay behind as a zombie.
  waitpid(child, nullptr, 0);
}

TEST_F(DataDirectoryLockTest, AMissingDirectoryIsUnusableNotHeld) {
  const auto r = lock_data_directory((dir_ / "missing").string(), milliseconds{0});
  EXPECT_EQ(unusable(r), FileFault::System);
  EXPECT_EQ(std::get<LockRefused>(r).error, ENOENT);
  // The path reported is that of the lock file, not of the missing directory.
  EXPECT_EQ(std::get<LockRefused>(r).path, (dir_ / "missing" / kLockFileName).string());
}

// Anything but the user's own regular file is refused, and never followed or waited on: each
// of these would give a second program a lock of its own on the same profile.
TEST_F(DataDirectoryLockTest, ALockThatIsNotTheUsersOwnFileIsRefused) {
  const fs::path lock = dir_ / kLockFileName;
  const fs::path elsewhere = dir_ / "elsewhere";
  // The content is a marker: the read at the end shows that no attempt truncated the file through
  // the link.
  std::ofstream(elsewhere).put('x');
  const struct {
    const char* what;
    std::function<void()> make;
    FileFault fault;
  } cases[] = {
      {"a link to a file", [&] { fs::create_symlink(elsewhere, lock); }, FileFault::SymbolicLink},
      {"a dangling link", [&] { fs::create_symlink(dir_ / "nowhere", lock); }, FileFault::SymbolicLink},
      {"a directory", [&] { fs::create_directory(lock); }, FileFault::Directory},
      {"a pipe", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, FileFault::NotRegular},
      {"a socket", [&] {
         // bind creates the socket's entry in the file system, and closing the descriptor leaves
         // that entry in place for the attempt.
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, lock.c_str(), sizeof(addr.sun_path) - 1);
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
         close(s);
       }, FileFault::NotRegular},
  };
  for (const auto& c : cases) {
    c.make();
    EXPECT_EQ(unusable(attempt()), c.fault) << c.what;
    // Opening the dangling link with creation allowed would have made its target appear.
    EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << c.what << ": followed";
    // Removes a link itself, not what it points to, so "elsewhere" lasts through all cases.
    fs::remove_all(lock);
  }
  std::ifstream in(elsewhere);
  EXPECT_EQ(in.get(), 'x');
}

TEST_F(DataDirectoryLockTest, AnotherUsersLockFileIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const fs::path lock = dir_ / kLockFileName;
  // An ordinary file with content, so that only its owner can be the reason for the refusal.
  std::ofstream(lock).put('x');
  ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
  EXPECT_EQ(unusable(attempt()), FileFault::OtherOwner);
}

}  // namespace
}  // namespace talvo::desktop
