#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/adapters/main_context.hpp"

namespace talvo::host {
namespace {

// Runs the main context until `done` or a bounded number of iterations.
void iterate_until(const std::atomic<bool>& done) {
  for (int i = 0; i < 100 && !done; ++i) g_main_context_iteration(g_main_context_default(), TRUE);
}

TEST(MainContext, AnswersFromOtherThreadsRunOnTheMainThread) {
  const std::thread::id main_thread = std::this_thread::get_id();

  // Called on the thread that owns the context, the work runs at once.
  GMainContext* main = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(main));
  bool ran_now = false;
  on_main_context([&] { ran_now = true; });
  EXPECT_TRUE(ran_now);
  g_main_context_release(main);

  // From a worker it waits for the main loop, also in the moments between two loop
  // iterations when no thread owns the context (a worker could take it then).
  for (bool main_owns : {true, false}) {
    SCOPED_TRACE(main_owns ? "main thread owns the context" : "nobody owns the context");
    if (main_owns) {
      ASSERT_TRUE(g_main_context_acquire(main));
    }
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
    iterate_until(ran);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(ran_on, main_thread);
    if (main_owns) g_main_context_release(main);
  }
}

// A request an answer holds may be let go last on a worker, after the main loop has
// already finished it; the object must still be released on the main thread.
TEST(MainContext, ReferencesHeldByAnswersAreReleasedOnTheMainThread) {
  GObject* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  struct Seen {
    std::atomic<bool> gone{false};
    std::thread::id on;
  } seen;
  g_object_weak_ref(
      object,
      [](gpointer data, GObject*) {
        auto* s = static_cast<Seen*>(data);
        s->on = std::this_thread::get_id();
        s->gone = true;
      },
      &seen);
  auto held = main_thread_ref(object);
  g_object_unref(object);  // the answer's copy is now the only reference
  std::thread worker([held = std::move(held)]() mutable { held.reset(); });
  worker.join();
  EXPECT_FALSE(seen.gone.load()) << "not released on the worker";
  iterate_until(seen.gone);
  EXPECT_TRUE(seen.gone.load());
  EXPECT_EQ(seen.on, std::this_thread::get_id());
}

}  // namespace
}  // namespace talvo::host
