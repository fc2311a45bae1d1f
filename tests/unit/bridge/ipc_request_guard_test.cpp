#include "bridge/command/ipc_request_guard.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command/command_path.hpp"

namespace talvo::bridge {
namespace {

// What the engine was told about one request: a status for an answer, 0 for a failure.
struct Finished {
  std::vector<int> ends;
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
  EXPECT_EQ(engine.ends, std::vector<int>{200});
  copy = nullptr;
  EXPECT_EQ(engine.ends, std::vector<int>{200});

  // A handler that drops its responder without a word, and the command path dropping a
  // command for its key: both end with the request failed, once.
  access::CommandRequest request;
  request.invoke_key = "k";
  Finished dropped;
  run_command_path("k", request, {"main", "main"},
                   [](const access::CommandRequest&, const CommandSource&, access::Responder) {},
                   guarded_responder(std::make_shared<IpcRequestGuard>(dropped.finish())), nullptr);
  EXPECT_EQ(dropped.ends, std::vector<int>{0});
  Finished wrong_key;
  bool dispatched = false;
  request.invoke_key = "K";
  run_command_path("k", request, {"main", "main"},
                   [&](const access::CommandRequest&, const CommandSource&, access::Responder) { dispatched = true; },
                   guarded_responder(std::make_shared<IpcRequestGuard>(wrong_key.finish())), nullptr);
  EXPECT_FALSE(dispatched);
  EXPECT_EQ(wrong_key.ends, std::vector<int>{0});
}

}  // namespace
}  // namespace talvo::bridge
