#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bridge/channels/channel.hpp"
#include "bridge/command/command_limits.hpp"
#include "bridge/command/command_path.hpp"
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

namespace talvo::bridge {
namespace {

// The check before a message is parsed: what each kind of text gets, and the line on
// standard error for the ones dropped.
TEST(ScriptMessage, TheKeyIsCheckedBeforeTheMessageBecomesValues) {
  constexpr std::string_view kKey = "0123456789abcdefghij";
  const std::string good_start = R"({"cmd":"c","callback":1,"error":2,"payload":[1,{"__SHELL_INVOKE_KEY__":"x"}],)";
  struct Case {
    std::string text;
    MessageCheck outcome;
    std::string error;  // for Malformed
  } cases[] = {
      {good_start + R"("__SHELL_INVOKE_KEY__":"0123456789abcdefghij"})", MessageCheck::Accepted, ""},
      // Options, and repeated members: the check keeps the last of each, as the parse does.
      {R"({"cmd":"a","cmd":"b","callback":1,"error":2,"options":{"headers":{"X":"1"}},"payload":7,)"
       R"("options":{"headers":{"Y":"2"},"customProtocolIpcBlocked":true},"__SHELL_INVOKE_KEY__":"0123456789abcdefghij"})",
       MessageCheck::Accepted, ""},
      // Written with escapes it is the same key.
      {good_start + R"("__SHELL_INVOKE_KEY__":"\u0030123456789abcdefghij"})", MessageCheck::Accepted, ""},
      // A repeated member counts with its last value, as in the full parse.
      {good_start + R"("__SHELL_INVOKE_KEY__":"0123456789abcdefghij","__SHELL_INVOKE_KEY__":"x"})",
       MessageCheck::WrongKey, ""},
      {good_start + R"("__SHELL_INVOKE_KEY__":"0123456789abcdefghiJ"})", MessageCheck::WrongKey, ""},
      {good_start + R"("__SHELL_INVOKE_KEY__":")" + std::string(500, 'k') + R"("})", MessageCheck::WrongKey, ""},
      // The members every message needs are checked first, as the parse checks them; the
      // options only in a message with the key.
      {R"({"cmd":1,"__SHELL_INVOKE_KEY__":"nope"})", MessageCheck::Malformed,
       "invalid command message: `cmd` must be a string"},
      {R"({"cmd":"c","callback":"1","error":2,"__SHELL_INVOKE_KEY__":"nope"})", MessageCheck::Malformed,
       "invalid command message: `callback` must be an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1,"error":1e10,"__SHELL_INVOKE_KEY__":"nope"})", MessageCheck::Malformed,
       "invalid command message: `error` must be an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":4294967295.0,"__SHELL_INVOKE_KEY__":"nope"})", MessageCheck::Malformed,
       "invalid command message: missing field `error`"},
      {R"({"cmd":"c","callback":1,"error":2,"options":5,"__SHELL_INVOKE_KEY__":"nope"})", MessageCheck::WrongKey, ""},
      {R"({"cmd":"c","callback":1,"error":2,"options":5,"__SHELL_INVOKE_KEY__":"0123456789abcdefghij"})",
       MessageCheck::Malformed, "invalid command message: `options` must be an object"},
      {R"({"cmd":"c","callback":1,"error":2,"options":{"headers":{"a":1}},"__SHELL_INVOKE_KEY__":"0123456789abcdefghij"})",
       MessageCheck::Malformed, "invalid command message: header `a` must be a string"},
      {"not json", MessageCheck::Malformed, "expected value at line 1 column 1"},
      {good_start + R"("__SHELL_INVOKE_KEY__":"0123456789abcdefghij",})", MessageCheck::Malformed,
       "key must be a string at line 1 column 124"},
      {"[1]", MessageCheck::Malformed, "invalid command message: expected an object"},
      {good_start + R"("k":1})", MessageCheck::Malformed,
       "invalid command message: missing field `__SHELL_INVOKE_KEY__`"},
      {good_start + R"("__SHELL_INVOKE_KEY__":null})", MessageCheck::Malformed,
       "invalid command message: `__SHELL_INVOKE_KEY__` must be a string"},
  };
  for (const auto& c : cases) {
    std::FILE* diag = std::tmpfile();
    auto check = check_script_message(c.text, kKey, diag);
    EXPECT_EQ(check.outcome, c.outcome) << c.text;
    EXPECT_EQ(check.error, c.error) << c.text;
    std::rewind(diag);
    char line[256] = {};
    std::size_t n = std::fread(line, 1, sizeof line - 1, diag);
    std::fclose(diag);
    EXPECT_EQ(std::string(line, n),
              c.outcome == MessageCheck::WrongKey ? std::string(kInvokeKeyMismatchText) + "\n" : std::string())
        << c.text;
    // A text refused here is refused by the parse with the same words; one accepted comes
    // with what the parse makes of it, but the payload.
    auto parsed = parse_script_message(c.text);
    if (c.outcome == MessageCheck::Malformed) {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), c.error) << c.text;
    } else if (c.outcome == MessageCheck::Accepted) {
      ASSERT_TRUE(parsed) << parsed.error();
      const ScriptMessage& m = check.message;
      EXPECT_EQ(m.cmd, parsed->cmd);
      EXPECT_EQ(m.callback, parsed->callback);
      EXPECT_EQ(m.error, parsed->error);
      EXPECT_EQ(m.headers, parsed->headers);
      EXPECT_EQ(m.custom_protocol_ipc_blocked, parsed->custom_protocol_ipc_blocked);
      EXPECT_EQ(m.invoke_key, parsed->invoke_key);
      EXPECT_TRUE(m.payload.is_null());
      EXPECT_FALSE(parsed->payload.is_null());
    }
  }
}

TEST(ScriptMessage, MessagesOverTheLimitAreDroppedUnread) {
  constexpr std::string_view kKey = "0123456789abcdefghij";
  const std::string head =
      R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"0123456789abcdefghij","payload":")";
  std::string at_limit = head + std::string(kMaxCommandBytes - head.size() - 2, 'a') + "\"}";
  ASSERT_EQ(at_limit.size(), kMaxCommandBytes);
  EXPECT_EQ(check_script_message(at_limit, kKey, nullptr).outcome, MessageCheck::Accepted);
  std::string over = at_limit;
  over.insert(head.size(), "a");
  std::FILE* diag = std::tmpfile();
  EXPECT_EQ(check_script_message(over, kKey, diag).outcome, MessageCheck::TooLarge);
  std::rewind(diag);
  char line[256] = {};
  std::size_t n = std::fread(line, 1, sizeof line - 1, diag);
  std::fclose(diag);
  EXPECT_EQ(std::string(line, n), "TALVO Wallet: dropped a page command message larger than 16777216 bytes\n");
  // Judged by its length in the engine, before it is copied out: a UTF-16 code unit is
  // at least one byte of UTF-8.
  EXPECT_FALSE(message_length_over_limit(kMaxCommandBytes));
  EXPECT_TRUE(message_length_over_limit(kMaxCommandBytes + 1));
}

}  // namespace
}  // namespace talvo::bridge
