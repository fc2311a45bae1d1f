/*
 * Plays short histories of a web view against PageRecoveryRule and checks what the rule answers at
 * each page end. A history is a list of Step values fed in order to one rule, since an answer
 * depends on the ends, documents and inputs before it. The second test follows showing_stopped
 * through the same kinds of event.
 */
#include <gtest/gtest.h>

#include "desktop/page_recovery_rule.hpp"

#include <string>
#include <vector>

namespace talvo::desktop {
namespace {

using Action = PageEndAction;
using Reason = PageEndReason;

// One thing that happens to the view: its page process ends (with the action expected), a
// document is committed (the program's stopped page or another), or the user acts.
struct Step {
  // reason and expected are read for End only, stopped_page for Document only; the defaults let
  // the helpers leave the rest out.
  enum { End, Document, Input } kind;
  Reason reason = Reason::Crashed;
  Action expected = Action::Nothing;
  bool stopped_page = false;
};

Step end(Reason reason, Action expected) { return {Step::End, reason, expected}; }
Step crash(Action expected) { return end(Reason::Crashed, expected); }
Step document(bool stopped_page) { return {Step::Document, Reason::Crashed, Action::Nothing, stopped_page}; }
Step input() { return {Step::Input}; }

// Actions are compared as text so that a failure prints a word and not a raw enum value.
std::string name_of(Action a) {
  switch (a) {
    case Action::Nothing: return "nothing";
    case Action::Reload: return "reload";
    case Action::ShowStopped: return "stopped page";
  }
  // Reached only by a value outside the three actions; without a default case, compilers can warn
  // when a new action is not handled.
  return "?";
}

// The stopped page has an allowance of its own: after the third crash shows it, two more ends show
// it again and the next gives Nothing. Input renews that allowance as well as the reload count.
TEST(PageRecoveryRule, ReloadsUntilThreeEndsComeWithoutInputBetween) {
  // The rule has no clock: ends a second apart and ends an hour apart are the same steps.
  const auto reload = crash(Action::Reload);
  const auto stopped = crash(Action::ShowStopped);
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a crash loop stops at the third end", {reload, reload, stopped}},
      {"running out of memory counts as a crash",
       {end(Reason::ExceededMemoryLimit, Action::Reload), reload, end(Reason::ExceededMemoryLimit, Action::ShowStopped)}},
      {"an end the program asked for is neither reloaded nor counted",
       {end(Reason::RequestedByProgram, Action::Nothing), reload, end(Reason::RequestedByProgram, Action::Nothing),
        reload, end(Reason::RequestedByProgram, Action::Nothing), stopped}},
      {"input between ends keeps the page coming back",
       {reload, input(), reload, input(), reload, input(), reload, input(), reload}},
      {"input starts the count afresh", {reload, reload, input(), reload, reload, stopped}},
      // However long after the last input the later ends come: the browser test's sequence.
      {"ends after the last input count until the third",
       {reload, input(), reload, input(), reload, reload, stopped}},
      {"a successful load in between does not reset the count",
       {reload, document(false), reload, document(false), stopped}},
      {"the wallet showing about:blank itself is not the stopped page", {reload, document(true), reload, stopped}},
      {"the stopped page is shown again when its own process ends, but not in a loop",
       {reload, reload, stopped, document(true), stopped, stopped, crash(Action::Nothing), crash(Action::Nothing)}},
      {"input on the stopped page lets it come back again",
       {reload, reload, stopped, document(true), stopped, stopped, input(), stopped, stopped, crash(Action::Nothing)}},
      {"leaving the stopped page starts the count afresh",
       {reload, reload, stopped, document(true), stopped, document(false), reload, reload, stopped}},
      {"an end before the stopped page has committed still counts as its own",
       {reload, reload, stopped, stopped, document(true), stopped, crash(Action::Nothing)}},
  };
  for (const auto& c : cases) {
    // A new rule for each case, as its count carries over from step to step.
    PageRecoveryRule rule;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.kind == Step::Document) {
        rule.on_document(s.stopped_page);
      } else if (s.kind == Step::Input) {
        rule.on_user_input();
      } else {
        EXPECT_EQ(name_of(rule.on_page_end(s.reason)), name_of(s.expected)) << c.what << ", step " << i;
      }
    }
  }
}

// The state turns true with the third answer, before the stopped page is committed. Input renews
// the counts but leaves this state alone; here the commit of another document ends it.
TEST(PageRecoveryRule, SaysWhetherTheStoppedPageIsShowing) {
  PageRecoveryRule rule;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(rule.showing_stopped());
    (void)rule.on_page_end(Reason::Crashed);
  }
  EXPECT_TRUE(rule.showing_stopped());
  rule.on_document(true);
  rule.on_user_input();
  EXPECT_TRUE(rule.showing_stopped());
  rule.on_document(false);
  EXPECT_FALSE(rule.showing_stopped());
}

}  // namespace
}  // namespace talvo::desktop
