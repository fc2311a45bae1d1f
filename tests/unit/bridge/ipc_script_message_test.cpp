#include <gtest/gtest.h>

#include <string>

#include "bridge/channels/channel.hpp"
#include "bridge/command/script_message.hpp"
#include "bridge_jsc.hpp"

namespace talvo::bridge {
namespace {

constexpr std::string_view kGood =
    R"({"cmd":"plugin:path|resolve","callback":4294967295,"error":0,)"
    R"("options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true},"payload":{"p":[1]},)"
    R"("__SHELL_INVOKE_KEY__":"key"})";

TEST(ScriptMessage, ACommandMessageBecomesARequest) {
  auto m = parse_script_message(kGood);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->cmd, "plugin:path|resolve");
  EXPECT_EQ(m->callback, 4294967295u);
  EXPECT_EQ(m->error, 0u);
  EXPECT_TRUE(m->custom_protocol_ipc_blocked);
  EXPECT_FALSE(channels_allowed(*m));

  auto url = support::parse_url("https://wallet.talvo.app/home");
  auto req = script_message_request(*m, *url);
  EXPECT_EQ(req.invoke_key, "key");
  EXPECT_EQ(req.page_url.href(), "https://wallet.talvo.app/home");
  ASSERT_NE(req.header("x-a"), nullptr);
  EXPECT_EQ(*req.header("x-a"), "b");
  EXPECT_EQ(support::json::serialize(std::get<support::json::Value>(req.body)), R"({"p":[1]})");
}

TEST(ScriptMessage, TextThatIsNotACommandMessageIsRefusedWithAReason) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"not json", "expected value at line 1 column 1"},
      {"{\"cmd\":\n\"x\",}", "key must be a string at line 2 column 5"},
      {"[1]", "invalid command message: expected an object"},
      {R"({"callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})", "invalid command message: missing field `cmd`"},
      {R"({"cmd":1,"callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})", "invalid command message: `cmd` must be a string"},
      {R"({"cmd":"c","callback":-1,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
       "invalid command message: `callback` must be an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1,"error":4294967296,"__SHELL_INVOKE_KEY__":"k"})",
       "invalid command message: `error` must be an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1.5,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
       "invalid command message: `callback` must be an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1,"error":2})", "invalid command message: missing field `__SHELL_INVOKE_KEY__`"},
      {R"({"cmd":"c","callback":1,"error":2,"options":{"headers":{"a":1}},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid command message: header `a` must be a string"},
      {R"({"cmd":"c","callback":1,"error":2,"options":{"customProtocolIpcBlocked":"yes"},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid command message: `options.customProtocolIpcBlocked` must be a boolean"},
  };
  for (const auto& c : cases) {
    auto m = parse_script_message(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error(), c.error) << c.text;
  }
}

TEST(ScriptMessage, OptionalMembersMayBeLeftOut) {
  auto m = parse_script_message(R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_TRUE(m->payload.is_null());
  EXPECT_TRUE(m->headers.empty());
  EXPECT_TRUE(channels_allowed(*m));
  auto fetch = parse_script_message(R"({"cmd":"plugin:__SHELL_CHANNEL__|fetch","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})");
  EXPECT_FALSE(channels_allowed(*fetch));
}

// Runs an answer script against a recording bridge and reports what the callback received.
std::string delivered(const std::string& script) {
  testing::Jsc js;
  js.run(R"js(
    var __got = [];
    window.__SHELL_INTERNALS__ = {
      runCallback(id, v) { __got.push(id + ':' + (v instanceof ArrayBuffer ? 'buffer ' + Array.from(new Uint8Array(v)) : JSON.stringify(v))); },
      invoke(cmd, payload, options) { __got.push('invoke ' + cmd + ' ' + JSON.stringify(options)); return new Promise(() => {}); },
    };
  )js");
  js.run(script);
  return js.run("__got.join(';')");
}

TEST(ScriptMessage, AnswersWithoutChannelsAreCallbackCalls) {
  using access::CommandResult;
  EXPECT_EQ(delivered(script_message_answer(CommandResult::error("Command c not allowed by ACL"), 1, 2, false, nullptr)),
            "2:\"Command c not allowed by ACL\"");
  EXPECT_EQ(delivered(script_message_answer(CommandResult::json(R"({"a":1})"), 1, 2, false, nullptr)), "1:{\"a\":1}");
  EXPECT_EQ(delivered(script_message_answer(CommandResult::bytes({0, 7, 255}), 1, 2, false, nullptr)), "1:[0,7,255]");

  // Past 10,240 bytes an array is handed over through JSON.parse; at 10,240 as it is.
  for (std::size_t n : {10240u, 10241u}) {
    std::string big = "[\"" + std::string(n - 4, 'z') + "\"]";
    std::string script = script_message_answer(CommandResult::json(big), 1, 2, false, nullptr);
    EXPECT_EQ(script.find("JSON.parse(") != std::string::npos, n == 10241) << n;
    EXPECT_EQ(delivered(script), "1:" + big) << n;
  }
}

TEST(ScriptMessage, ChannelsCarryStructuredAndRawAnswersWhenAllowed) {
  using access::CommandResult;
  ChannelQueue queue;
  // Large JSON is queued and fetched; the fetch goes through the channel command.
  std::string big = "[" + std::string(9000, '1') + "]";
  std::string script = script_message_answer(CommandResult::json(big), 1, 2, true, &queue);
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_NE(delivered(script).find("invoke plugin:__SHELL_CHANNEL__|fetch"), std::string::npos);
  // Small raw bytes arrive as an ArrayBuffer; a plain string never takes a channel.
  EXPECT_EQ(delivered(script_message_answer(CommandResult::bytes({4, 5}), 1, 2, true, &queue)), "1:buffer 4,5");
  EXPECT_EQ(delivered(script_message_answer(CommandResult::json("\"" + std::string(9000, 's') + "\""), 1, 2, true, &queue)),
            "1:\"" + std::string(9000, 's') + "\"");
  EXPECT_EQ(queue.size(), 1u);
  // Errors never take a channel.
  EXPECT_EQ(delivered(script_message_answer(CommandResult::error("no"), 1, 2, true, &queue)), "2:\"no\"");
}

}  // namespace
}  // namespace talvo::bridge
