/*
 * Holds the guard to a single outcome per request, which is its first answer, its first failure,
 * or a failure raised when it is destroyed unanswered. A recording callback takes the engine's
 * place and collects a number per call. One test drives a guard directly; the other goes through
 * the copyable responder that shares a guard, and then through the command path.
 */
#include "bridge/command/ipc_request_guard.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/capability_table.hpp"
#include "access/page_origin.hpp"
#include "bridge/command/command_path.hpp"

namespace talvo::bridge {
namespace {

// What the engine was told about one request: a status for an answer, 0 for a failure.
struct Finished {
  // A list rather than the last value, so that a second finish shows up as an extra element
  // instead of overwriting the first.
  std::vector<int> ends;
  // The callback keeps a pointer to this object, so the Finished must outlive the guard or
  // responder it is given to.
  IpcRequestGuard::Finish finish() {
    return [this](std::optional<IpcHttpResponse> response) { ends.push_back(response ? response->status : 0); };
  }
};

TEST(IpcRequestGuard, ARequestIsFinishedExactlyOnceWhateverHappens) {
  struct Case {
    const char* what;
    void (*run)(IpcRequestGuard&);
    std::vector<int> ends;
  } cases[] = {
      {"answered", [](IpcRequestGuard& g) { g.answer(ipc_text_response(500, "x")); }, {500}},
      {"answered twice", [](IpcRequestGuard& g) {
         g.answer(ipc_text_response(413, "x"));
         g.answer(ipc_text_response(200, "y"));
         g.fail();
       }, {413}},
      {"failed", [](IpcRequestGuard& g) {
         g.fail();
         g.answer(ipc_text_response(200, "y"));
       }, {0}},
      {"let go unanswered", [](IpcRequestGuard&) {}, {0}},
  };
  for (const auto& c : cases) {
    Finished engine;
    {
      // The guard lives in an inner scope so its destructor has run before the check. The
      // unanswered case gets its 0 there, and the other cases must gain nothing from it.
      IpcRequestGuard guard(engine.finish());
      c.run(guard);
    }
    EXPECT_EQ(engine.ends, c.ends) << c.what;
  }
}

TEST(IpcRequestGuard, TheResponderAnswersThroughItAndItsLastCopyFailsTheRequest) {
  Finished engine;
  access::Responder respond = guarded_responder(std::make_shared<IpcRequestGuard>(engine.finish()));
  access::Responder copy = respond;
  respond = nullptr;
  EXPECT_TRUE(engine.ends.empty());  // a copy still holds it
  copy(access::CommandResult::error("Command c not allowed by ACL"));
  // A command error is still an answer to the request, so it counts as 200 and not as the 0 of a
  // failure.
  EXPECT_EQ(engine.ends, std::vector<int>{200});
  copy = nullptr;
  EXPECT_EQ(engine.ends, std::vector<int>{200});

  // A handler that drops its responder without a word, and the command path dropping a
  // command for its key: both end with the request failed, once.
  access::CapabilityTable table(access::shipped_capability_data());
  access::CustomSchemeRegistry extra;
  access::OriginRules rules = access::shipped_origin_rules(&extra);
  access::CommandRegistry registry;
  access::AppCommandHandler silent = [](const access::Invocation&, access::Responder&) { return true; };
  access::CommandEnvironment env{table, rules, registry};
  const CommandPath path{"k", env, silent, nullptr};
  // "k" is the path's own key, so the command gets as far as the silent handler. "K" differs in
  // case alone and must already count as a wrong key.
  for (const char* key : {"k", "K"}) {
    SCOPED_TRACE(key);
    access::CommandRequest request;
    request.cmd = "version";
    request.page_url = *support::parse_url("shell://localhost/");
    request.invoke_key = key;
    Finished engine_told;
    CommandVerdict verdict = decide_command(path, request, {"main", "main"});
    carry_out(path, std::move(verdict), request, {"main", "main"},
              guarded_responder(std::make_shared<IpcRequestGuard>(engine_told.finish())));
    EXPECT_EQ(engine_told.ends, std::vector<int>{0});
  }
}

}  // namespace
}  // namespace talvo::bridge
