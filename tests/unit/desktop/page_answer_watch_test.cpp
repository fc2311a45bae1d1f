#include "desktop/page_answer_watch.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace talvo::desktop {
namespace {

using std::chrono::milliseconds;
using Time = PageAnswerWatch::Time;

const Time kStart = Time{} + std::chrono::hours{1};

// The host's loop over the watch: looks when it is told to, and reports each answer when the
// page gives it (`answer_after` for a probe sent at that moment; nullopt: never).
struct Run {
  std::vector<milliseconds> probes;  // when each was sent, from the start
  std::vector<milliseconds> offers;  // each look that offered
};

Run simulate(PageAnswerWatch& watch, milliseconds until, const std::function<bool(milliseconds)>& watching,
             const std::function<std::optional<milliseconds>(milliseconds)>& answer_after,
             const std::function<void(milliseconds, bool offered, PageAnswerWatch&)>& after_look = {}) {
  constexpr milliseconds kNone{-1};
  Run run;
  milliseconds now{0}, next_look{0};
  milliseconds answer_at = kNone;
  while (now <= until) {
    if (answer_at != kNone && answer_at <= next_look) {
      now = answer_at;
      answer_at = kNone;
      watch.answered(kStart + now);
      continue;
    }
    now = next_look;
    if (now > until) break;
    const auto step = watch.look(kStart + now, watching(now));
    if (step.send_probe) {
      EXPECT_EQ(answer_at, kNone) << "a second probe while one is out, at " << now.count();
      run.probes.push_back(now);
      if (auto after = answer_after(now)) answer_at = now + *after;
    }
    if (step.offer) run.offers.push_back(now);
    if (after_look) after_look(now, step.offer, watch);
    EXPECT_GT(step.next_look, kStart + now) << "no progress at " << now.count();
    next_look = std::chrono::duration_cast<milliseconds>(step.next_look - kStart);
  }
  return run;
}

const auto kAlways = [](milliseconds) { return true; };

TEST(PageAnswerWatch, AnAnsweringPageIsProbedEveryFewSecondsAndNeverOffered) {
  PageAnswerWatch watch;
  // Answers in 20 ms; once, slowly, in 4.5 s (a heavy moment, within the limit).
  auto run = simulate(watch, milliseconds{60000}, kAlways, [](milliseconds sent) {
    return sent == milliseconds{10000} ? milliseconds{4500} : milliseconds{20};
  });
  EXPECT_TRUE(run.offers.empty());
  ASSERT_GE(run.probes.size(), 20u);
  EXPECT_EQ(run.probes[0], milliseconds{0});
  for (std::size_t i = 1; i < run.probes.size(); ++i) {
    const auto gap = run.probes[i] - run.probes[i - 1];
    EXPECT_GE(gap, kProbeEvery);
    EXPECT_LE(gap, kProbeEvery + milliseconds{4600});
  }
}

TEST(PageAnswerWatch, APageThatStopsAnsweringIsOfferedAtTheLimitNotBefore) {
  PageAnswerWatch watch;
  // Answers until 7 s, then the page loops for ever.
  auto run = simulate(watch, milliseconds{30000}, kAlways, [](milliseconds sent) -> std::optional<milliseconds> {
    if (sent < milliseconds{7000}) return milliseconds{10};
    return std::nullopt;
  });
  ASSERT_FALSE(run.offers.empty());
  const auto stuck_probe = run.probes.back();
  EXPECT_GE(stuck_probe, milliseconds{7000});
  EXPECT_LE(stuck_probe, milliseconds{7000} + kProbeEvery + milliseconds{10});
  EXPECT_EQ(run.offers.front(), stuck_probe + kNoAnswerLimit);
  EXPECT_TRUE(watch.not_answering());
  // Whenever the loop starts, the offer comes within a probe's interval and the limit.
  EXPECT_LE(run.offers.front() - milliseconds{7000}, kProbeEvery + kNoAnswerLimit + milliseconds{10});
}

TEST(PageAnswerWatch, TimeWithTheWindowHiddenOrADialogUpDoesNotCount) {
  PageAnswerWatch watch;
  // Never answers; a dialog is up from 3 s to 20 s.
  auto watching = [](milliseconds t) { return t < milliseconds{3000} || t >= milliseconds{20000}; };
  auto run = simulate(watch, milliseconds{40000}, watching, [](milliseconds) { return std::nullopt; });
  ASSERT_EQ(run.probes.size(), 1u);
  ASSERT_FALSE(run.offers.empty());
  // 2 s of the probe's wait had passed before the dialog (looks at 0 and 2 s); 3 s more after it.
  EXPECT_GE(run.offers.front(), milliseconds{20000} + milliseconds{3000});
  EXPECT_LE(run.offers.front(), milliseconds{20000} + kNoAnswerLimit);
}

TEST(PageAnswerWatch, AStallOfTheProgramsOwnLoopCountsForNothing) {
  PageAnswerWatch watch;
  auto first = watch.look(kStart, true);
  ASSERT_TRUE(first.send_probe);
  // The host's next look comes 30 s late: the answer may be waiting in its own queue.
  auto late = watch.look(kStart + milliseconds{30000}, true);
  EXPECT_FALSE(late.offer);
  EXPECT_FALSE(late.send_probe);
  // Then it looks on time again: the limit counts from there.
  auto t = kStart + milliseconds{30000};
  bool offered = false;
  while (!offered) {
    auto step = watch.look(t, true);
    offered = step.offer;
    if (!offered) t = step.next_look;
    ASSERT_LE(t, kStart + milliseconds{30000} + kNoAnswerLimit);
  }
  EXPECT_EQ(t, kStart + milliseconds{30000} + kNoAnswerLimit);
}

TEST(PageAnswerWatch, WaitKeepsTheOfferAwayForAWhileAndAnAnswerEndsIt) {
  PageAnswerWatch watch;
  std::optional<milliseconds> waited_at;
  // Never answers until 40 s; the user chooses Wait at the first offer.
  auto run = simulate(
      watch, milliseconds{60000}, kAlways,
      [](milliseconds sent) -> std::optional<milliseconds> {
        if (sent == milliseconds{0}) return milliseconds{40000};
        return milliseconds{10};
      },
      [&](milliseconds now, bool offered, PageAnswerWatch& w) {
        if (!waited_at && offered) {
          waited_at = now;
          w.user_waits(kStart + now);
        }
      });
  ASSERT_TRUE(waited_at);
  EXPECT_EQ(*waited_at, kNoAnswerLimit);
  ASSERT_FALSE(run.offers.empty());
  ASSERT_GE(run.offers.size(), 2u);
  EXPECT_EQ(run.offers[0], *waited_at);
  EXPECT_EQ(run.offers[1], *waited_at + kWaitQuiet) << "back once the quiet is over";
  for (auto offer : run.offers) EXPECT_LT(offer, milliseconds{40000}) << "the page answered at 40 s";
  EXPECT_FALSE(watch.not_answering());
}

TEST(PageAnswerWatch, ANewPageForgetsTheProbeOutAndIsProbedAfresh) {
  PageAnswerWatch watch;
  ASSERT_TRUE(watch.look(kStart, true).send_probe);
  EXPECT_FALSE(watch.look(kStart + milliseconds{2000}, true).offer);
  watch.page_replaced(kStart + milliseconds{2500});
  EXPECT_FALSE(watch.not_answering());
  auto step = watch.look(kStart + milliseconds{4000}, true);
  EXPECT_FALSE(step.send_probe) << "too soon after the new page";
  EXPECT_EQ(step.next_look, kStart + milliseconds{2500} + kProbeEvery);
  EXPECT_TRUE(watch.look(step.next_look, true).send_probe);
}

}  // namespace
}  // namespace talvo::desktop
