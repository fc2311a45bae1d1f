/*
 * Checks that a data directory has one lock holder at a time. An attempt ends either in a
 * DataDirectoryLock, which keeps the lock while it lives, or in a LockRefused, which tells whether
 * someone else holds it. Each test works in a fresh temporary directory; together they cover
 * refusal, waiting, transfer by move, child processes and a missing directory.
 */
#include "desktop/data_directory_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

extern char** environ;

namespace talvo::desktop {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class DataDirectoryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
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
  // The object is asked as well, because a DataDirectoryLock can exist without holding anything,
  // like the default-constructed one used below.
  static bool held(const std::variant<DataDirectoryLock, LockRefused>& r) {
    return std::holds_alternative<DataDirectoryLock>(r) && std::get<DataDirectoryLock>(r).held();
  }
  // Other failures are LockRefused too, but with the flag false.
  static bool held_elsewhere(const std::variant<DataDirectoryLock, LockRefused>& r) {
    return std::holds_alternative<LockRefused>(r) && std::get<LockRefused>(r).held_elsewhere;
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
  // Assigning an empty lock gives up the one held until now, so the next attempt succeeds although
  // both variables are still in scope.
  moved = DataDirectoryLock();
  EXPECT_TRUE(held(attempt()));
}

TEST_F(DataDirectoryLockTest, AHolderThatLetsGoWithinTheWaitIsWaitedFor) {
  // Held through a pointer so that reset() can end the holder at a chosen moment, before its scope
  // closes.
  auto first = std::make_unique<std::variant<DataDirectoryLock, LockRefused>>(attempt());
  ASSERT_TRUE(held(*first));
  std::thread closing([&] {
    std::this_thread::sleep_for(milliseconds{150});
    first.reset();
  });
  auto second = attempt(milliseconds{10000});
  // The thread uses first by reference and must finish before first goes out of scope. A
  // std::thread destroyed while still joinable would also end the whole program.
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
  // A child inherits descriptors that are not close-on-exec, and a flock lock that is merely left
  // to close lasts until the last inherited copy is closed. A leaked descriptor would thus keep
  // the directory locked for as long as the child sleeps.
  ASSERT_EQ(posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  first.reset();  // the holder ends; the engine process it started lives on
  EXPECT_TRUE(held(attempt()));
  // EXPECT does not stop the test, so the child is ended and reaped even if the attempt above
  // failed.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(DataDirectoryLockTest, ADirectoryWithoutALockFileIsNotTakenForHeld) {
  const auto r = lock_data_directory((dir_ / "missing").string(), milliseconds{0});
  ASSERT_TRUE(std::holds_alternative<LockRefused>(r));
  EXPECT_FALSE(std::get<LockRefused>(r).held_elsewhere);
  EXPECT_NE(std::get<LockRefused>(r).reason.find((dir_ / "missing").string()), std::string::npos);
}

}  // namespace
}  // namespace talvo::desktop
