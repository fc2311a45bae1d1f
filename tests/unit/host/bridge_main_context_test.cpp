#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/bridge.hpp"

namespace talvo::host {
namespace {

TEST(BridgeMainContext, AnswersFromOtherThreadsRunOnTheMainThread) {
  GMainContext* main = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(main));
  const std::thread::id main_thread = std::this_thread::get_id();

  // Called on the owning thread, the work runs at once.
  bool ran_now = false;
  on_main_context([&] { ran_now = true; });
  EXPECT_TRUE(ran_now);

  // Called from a worker, it waits for the main loop and runs there.
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    on_main_context([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran.load());
  for (int i = 0; i < 100 && !ran; ++i) g_main_context_iteration(main, TRUE);
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(ran_on, main_thread);
  g_main_context_release(main);
}

}  // namespace
}  // namespace talvo::host
