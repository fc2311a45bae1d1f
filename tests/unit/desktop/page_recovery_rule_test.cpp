#include <gtest/gtest.h>

#include "desktop/page_recovery_rule.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace talvo::desktop {
namespace {

using Action = PageEndAction;
using Reason = PageEndReason;

// One thing that happens to the view: its page process ends (with the action expected), or a
// document is committed (the program's stopped page or another).
struct Step {
  int at_seconds;
  enum { End, Document } kind;
  Reason reason = Reason::Crashed;
  Action expected = Action::Nothing;
  bool stopped_page = false;
};

Step end(int at, Reason reason, Action expected) { return {at, Step::End, reason, expected}; }
Step crash(int at, Action expected) { return end(at, Reason::Crashed, expected); }
Step document(int at, bool stopped_page) { return {at, Step::Document, Reason::Crashed, Action::Nothing, stopped_page}; }

std::string name_of(Action a) {
  switch (a) {
    case Action::Nothing: return "nothing";
    case Action::Reload: return "reload";
    case Action::ShowStopped: return "stopped page";
  }
  return "?";
}

TEST(PageRecoveryRule, ReloadsUntilThreeEndsFallWithinAMinute) {
  const auto t0 = PageRecoveryRule::Clock::time_point{} + std::chrono::hours(1);
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a crash loop stops at the third end",
       {crash(0, Action::Reload), crash(1, Action::Reload), crash(2, Action::ShowStopped)}},
      {"running out of memory counts as a crash",
       {end(0, Reason::ExceededMemoryLimit, Action::Reload), crash(5, Action::Reload),
        end(10, Reason::ExceededMemoryLimit, Action::ShowStopped)}},
      {"an end the program asked for is neither reloaded nor counted",
       {end(0, Reason::RequestedByProgram, Action::Nothing), crash(1, Action::Reload),
        end(2, Reason::RequestedByProgram, Action::Nothing), crash(3, Action::Reload),
        end(4, Reason::RequestedByProgram, Action::Nothing), crash(5, Action::ShowStopped)}},
      {"an end a full minute old no longer counts",
       {crash(0, Action::Reload), crash(30, Action::Reload), crash(60, Action::Reload),
        crash(61, Action::ShowStopped)}},
      {"a page that ends now and then is always brought back",
       {crash(0, Action::Reload), crash(31, Action::Reload), crash(62, Action::Reload),
        crash(93, Action::Reload), crash(124, Action::Reload), crash(155, Action::Reload)}},
      {"a successful load in between does not reset the count",
       {crash(0, Action::Reload), document(1, false), crash(2, Action::Reload), document(3, false),
        crash(4, Action::ShowStopped)}},
      {"the wallet showing about:blank itself is not the stopped page",
       {crash(0, Action::Reload), document(1, true), crash(2, Action::Reload), crash(3, Action::ShowStopped)}},
      {"the stopped page is shown again when its own process ends, but not in a loop",
       {crash(0, Action::Reload), crash(1, Action::Reload), crash(2, Action::ShowStopped), document(3, true),
        crash(4, Action::ShowStopped), crash(5, Action::ShowStopped), crash(6, Action::Nothing),
        crash(7, Action::Nothing), crash(70, Action::ShowStopped)}},
      {"leaving the stopped page starts the count afresh",
       {crash(0, Action::Reload), crash(1, Action::Reload), crash(2, Action::ShowStopped), document(3, true),
        document(10, false), crash(11, Action::Reload), crash(12, Action::Reload), crash(13, Action::ShowStopped)}},
      {"an end before the stopped page has committed still counts as its own",
       {crash(0, Action::Reload), crash(1, Action::Reload), crash(2, Action::ShowStopped),
        crash(3, Action::ShowStopped), document(4, true), crash(5, Action::ShowStopped), crash(6, Action::Nothing)}},
  };
  for (const auto& c : cases) {
    PageRecoveryRule rule;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      const auto now = t0 + std::chrono::seconds(s.at_seconds);
      if (s.kind == Step::Document) {
        rule.on_document(s.stopped_page);
        continue;
      }
      EXPECT_EQ(name_of(rule.on_page_end(s.reason, now)), name_of(s.expected))
          << c.what << ", step " << i << " at " << s.at_seconds << " s";
    }
  }
}

TEST(PageRecoveryRule, SaysWhetherTheStoppedPageIsShowing) {
  const auto t0 = PageRecoveryRule::Clock::time_point{} + std::chrono::hours(1);
  PageRecoveryRule rule;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(rule.showing_stopped());
    (void)rule.on_page_end(Reason::Crashed, t0 + std::chrono::seconds(i));
  }
  EXPECT_TRUE(rule.showing_stopped());
  rule.on_document(true);
  EXPECT_TRUE(rule.showing_stopped());
  rule.on_document(false);
  EXPECT_FALSE(rule.showing_stopped());
}

TEST(RecentEnds, KeepsCountingWithinTheSpanAfterManyEnds) {
  // However many ends came before, only the last minute's decide; the window slides.
  const auto t0 = RecentEnds::Clock::time_point{} + std::chrono::hours(1);
  RecentEnds ends;
  for (int i = 0; i < 1000; ++i) (void)ends.add_reaches_limit(t0 + std::chrono::seconds(i * 100));
  const auto later = t0 + std::chrono::seconds(1000 * 100);
  EXPECT_FALSE(ends.add_reaches_limit(later));
  EXPECT_FALSE(ends.add_reaches_limit(later + std::chrono::seconds(30)));
  EXPECT_FALSE(ends.add_reaches_limit(later + std::chrono::seconds(60)));  // the first is a minute old
  EXPECT_TRUE(ends.add_reaches_limit(later + std::chrono::milliseconds(89999)));  // 30, 60, 89.999
  EXPECT_TRUE(ends.add_reaches_limit(later + std::chrono::seconds(100)));         // 60, 89.999, 100
  EXPECT_FALSE(ends.add_reaches_limit(later + std::chrono::seconds(300)));
}

}  // namespace
}  // namespace talvo::desktop
