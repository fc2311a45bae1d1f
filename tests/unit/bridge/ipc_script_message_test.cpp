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

// A text taken as the message handler takes it, all the way: the check, then (the key having
// passed) the options and the payload. The fault's words, or none.
struct Taken {
  ScriptMessageCheck check;
  Result<ScriptMessageOptions> options = ScriptMessageOptions{};
};
Taken take(std::string_view text) {
  Taken t{check_script_message(text, nullptr)};
  if (t.check.outcome == MessageCheck::Accepted) t.options = read_script_options(t.check);
  return t;
}

TEST(ScriptMessage, ACommandMessageBecomesARequest) {
  auto t = take(kGood);
  ASSERT_EQ(t.check.outcome, MessageCheck::Accepted) << t.check.fault;
  ASSERT_TRUE(t.options) << t.options.error();
  EXPECT_TRUE(t.options->custom_protocol_ipc_blocked);
  EXPECT_FALSE(channels_allowed(t.check.cmd, *t.options));
  EXPECT_EQ(support::json::serialize(script_message_payload(t.check)), R"({"p":[1]})");

  auto url = support::parse_url("https://wallet.talvo.app/home");
  auto req = script_message_request(t.check, *url);
  EXPECT_EQ(req.cmd, "plugin:path|resolve");
  EXPECT_EQ(req.callback, 4294967295u);
  EXPECT_EQ(req.error, 0u);
  EXPECT_EQ(req.invoke_key, "key");
  EXPECT_EQ(req.page_url.href(), "https://wallet.talvo.app/home");
  EXPECT_EQ(t.options->headers, (access::HeaderList{{"X-A", "b"}}));
  // Without a payload member the payload is null.
  EXPECT_TRUE(script_message_payload(check_script_message(R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
                                                          nullptr))
                  .is_null());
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
      {R"({"cmd":"c","callback":1,"error":2,"options":5,"__SHELL_INVOKE_KEY__":"k"})",
       "invalid command message: `options` must be an object"},
      {R"({"cmd":"c","callback":1,"error":2,"options":{"headers":[]},"__SHELL_INVOKE_KEY__":"k"})",
       "invalid command message: `options.headers` must be an object"},
  };
  for (const auto& c : cases) {
    auto t = take(c.text);
    const std::string error = t.check.outcome == MessageCheck::Malformed ? t.check.fault
                              : t.options                                ? std::string("none")
                                                                         : t.options.error();
    EXPECT_EQ(error, c.error) << c.text;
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

// The check before a message becomes values: what each kind of text gets, and the key it
// reads for the command path to compare.
TEST(ScriptMessage, OnePassReadsTheMembersAndTheKeyBeforeAnyValue) {
  constexpr std::string_view kKey = "0123456789abcdefghij";
  const std::string good_start = R"({"cmd":"c","callback":1,"error":2,"payload":[1,{"__SHELL_INVOKE_KEY__":"x"}],)";
  struct Case {
    std::string text;
    MessageCheck outcome;
    std::string error_or_key;  // the words for Malformed, whether the key matches for Accepted
  } cases[] = {
      {good_start + R"("__SHELL_INVOKE_KEY__":"0123456789abcdefghij"})", MessageCheck::Accepted, "key"},
      // Repeated members: the check keeps the last of each.
      {R"({"cmd":"a","cmd":"b","callback":1,"error":2,"options":{"headers":{"X":"1"}},"payload":7,)"
       R"("options":{"headers":{"Y":"2"},"customProtocolIpcBlocked":true},"__SHELL_INVOKE_KEY__":"0123456789abcdefghij"})",
       MessageCheck::Accepted, "key"},
      // Written with escapes it is the same key.
      {good_start + R"("__SHELL_INVOKE_KEY__":"\u0030123456789abcdefghij"})", MessageCheck::Accepted, "key"},
      {good_start + R"("__SHELL_INVOKE_KEY__":"0123456789abcdefghij","__SHELL_INVOKE_KEY__":"x"})",
       MessageCheck::Accepted, "other"},
      {good_start + R"("__SHELL_INVOKE_KEY__":"0123456789abcdefghiJ"})", MessageCheck::Accepted, "other"},
      // Too long to be any writing of a key: not decoded, and not the key.
      {good_start + R"("__SHELL_INVOKE_KEY__":")" + std::string(500, 'k') + R"("})", MessageCheck::Accepted, "other"},
      // The options are not looked at here.
      {R"({"cmd":"c","callback":1,"error":2,"options":5,"__SHELL_INVOKE_KEY__":"nope"})", MessageCheck::Accepted,
       "other"},
      // The members every message needs are checked in this order.
      {R"({"cmd":1,"__SHELL_INVOKE_KEY__":"nope"})", MessageCheck::Malformed,
       "invalid command message: `cmd` must be a string"},
      {R"({"cmd":"c","callback":"1","error":2,"__SHELL_INVOKE_KEY__":"nope"})", MessageCheck::Malformed,
       "invalid command message: `callback` must be an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1,"error":1e10,"__SHELL_INVOKE_KEY__":"nope"})", MessageCheck::Malformed,
       "invalid command message: `error` must be an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":4294967295.0,"__SHELL_INVOKE_KEY__":"nope"})", MessageCheck::Malformed,
       "invalid command message: missing field `error`"},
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
    auto check = check_script_message(c.text, nullptr);
    EXPECT_EQ(check.outcome, c.outcome) << c.text;
    if (c.outcome == MessageCheck::Malformed) {
      EXPECT_EQ(check.fault, c.error_or_key) << c.text;
      continue;
    }
    EXPECT_EQ(invoke_key_matches(kKey, check.invoke_key), c.error_or_key == "key") << c.text;
    EXPECT_LE(check.invoke_key.size(), std::size_t{123}) << c.text;
  }
}

TEST(ScriptMessage, MessagesOverTheLimitAreDroppedUnread) {
  const std::string head =
      R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"0123456789abcdefghij","payload":")";
  std::string at_limit = head + std::string(kMaxCommandBytes - head.size() - 2, 'a') + "\"}";
  ASSERT_EQ(at_limit.size(), kMaxCommandBytes);
  EXPECT_EQ(check_script_message(at_limit, nullptr).outcome, MessageCheck::Accepted);
  std::string over = at_limit;
  over.insert(head.size(), "a");
  std::FILE* diag = std::tmpfile();
  EXPECT_EQ(check_script_message(over, diag).outcome, MessageCheck::TooLarge);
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
