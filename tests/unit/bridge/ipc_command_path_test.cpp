/*
 * Exercises the two steps a page's command goes through. decide_command turns the invoke key, the
 * page's origin and the capability table into a verdict before any payload is present, and
 * carry_out then answers, runs the handler or does nothing. The same request goes to both steps,
 * and the body is filled in between them only for a command that will run. Diagnostics go to a
 * temporary file that the tests read back.
 */
#include "bridge/command/command_path.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "access/capability_table.hpp"
#include "access/page_origin.hpp"

namespace talvo::bridge {
namespace {

constexpr std::string_view kKey = "0123456789abcdefghij";

// The file is written and read through one stream, and C requires repositioning between the two,
// which rewind does.
std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  return out;
}

TEST(CommandPath, KeysCompareByteForByte) {
  EXPECT_TRUE(invoke_key_matches(kKey, kKey));
  // The others differ in the last character, by one character less or more, by being empty, and in
  // the first character.
  for (std::string_view other : {"0123456789abcdefghiJ", "0123456789abcdefghi", "0123456789abcdefghijk", "",
                                 "x123456789abcdefghij"})
    EXPECT_FALSE(invoke_key_matches(kKey, other)) << other;
  // The explicit length of 21 keeps the trailing NUL in the view; without it the view would end at
  // 20 characters and equal the key.
  EXPECT_FALSE(invoke_key_matches(kKey, std::string_view("0123456789abcdefghij\0", 21)));
}

// The shipped table, and a grant of plugin:test|twice to local pages, whose handler answers twice.
struct Path {
  access::CapabilityTable table{[] {
    auto data = access::shipped_capability_data();
    data.allowed["plugin:test|twice"] = {access::ResolvedCommand{access::ExecutionContext::local(), {"win"}, {"view"}, {}}};
    return data;
  }()};
  access::CustomSchemeRegistry extra;
  // The rules are built with a pointer to extra, and env from table, rules and registry, so each
  // must be declared before what uses it.
  access::OriginRules rules = access::shipped_origin_rules(&extra);
  access::CommandRegistry registry;
  access::AppCommandHandler app = access::no_app_commands;
  access::CommandEnvironment env{table, rules, registry};
  std::FILE* diag = std::tmpfile();

  Path() {
    access::CommandGroup test{"test", {}, {}};
    test.commands.emplace("twice", [](const access::Invocation& call, access::Responder respond) {
      // Echoing the body makes the answer show which payload the handler saw.
      respond(access::CommandResult::json(support::json::serialize(std::get<support::json::Value>(call.request.body))));
      respond(access::CommandResult::json("1"));  // a second answer goes nowhere
    });
    registry.register_group(std::move(test));
  }
  ~Path() { std::fclose(diag); }
  CommandPath path() { return {kKey, env, app, diag}; }
};

// The page must be a valid URL, since the parse result is dereferenced unchecked.
access::CommandRequest request_for(std::string cmd, const char* page, std::string key = std::string(kKey)) {
  access::CommandRequest req;
  req.cmd = std::move(cmd);
  req.page_url = *support::parse_url(page);
  req.invoke_key = std::move(key);
  return req;
}

TEST(CommandPath, AWrongKeyIsDroppedWithOneLineNamingNoKey) {
  Path p;
  auto req = request_for("plugin:window|close", "https://wallet.talvo.app/", "0123456789abcdefghiX");
  CommandVerdict verdict = decide_command(p.path(), req, {"main", "main"});
  EXPECT_EQ(verdict.kind, CommandVerdict::Kind::Dropped);
  bool answered = false;
  carry_out(p.path(), std::move(verdict), req, {"main", "main"}, [&](access::CommandResult) { answered = true; });
  EXPECT_FALSE(answered);
  std::string line = read_all(p.diag);
  EXPECT_EQ(line, std::string(kInvokeKeyMismatchText) + "\n");
  EXPECT_EQ(line.find(kKey), std::string::npos);
  EXPECT_EQ(line.find(req.invoke_key), std::string::npos);
  // Both keys start with these ten characters, so this also catches a line that shows only part of
  // either key.
  EXPECT_EQ(line.find("0123456789"), std::string::npos);
}

// Each command is decided once, before its payload is read: refused ones are answered
// whatever it holds, and one a handler runs is run with the payload put in afterwards and
// answered once, however often its handler answers.
TEST(CommandPath, ACommandIsDecidedBeforeItsPayloadAndAnsweredOnce) {
  Path p;
  // Run means permitted, not successful: the local page may call "version", yet no app command
  // answers to it. The granted test command runs for the local page only, and
  // internal_toggle_maximize is refused even there.
  struct Case {
    const char* page;
    const char* cmd;
    CommandVerdict::Kind kind;
    const char* answer;
  } cases[] = {
      {"https://wallet.talvo.app/", "plugin:webview|set_webview_zoom", CommandVerdict::Kind::Answered,
       "\"Command plugin:webview|set_webview_zoom not allowed by ACL\""},
      {"https://wallet.talvo.app/", "version", CommandVerdict::Kind::Answered, "\"Command version not allowed by ACL\""},
      {"shell://localhost/", "version", CommandVerdict::Kind::Run, "\"Command version not found\""},
      {"shell://localhost/", "plugin:window|internal_toggle_maximize", CommandVerdict::Kind::Answered,
       "\"Command plugin:window|internal_toggle_maximize not allowed by ACL\""},
      {"https://wallet.talvo.app/", "plugin:test|twice", CommandVerdict::Kind::Answered,
       "\"Command plugin:test|twice not allowed by ACL\""},
      {"shell://localhost/", "plugin:test|twice", CommandVerdict::Kind::Run, R"({"p":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.cmd);
    auto req = request_for(c.cmd, c.page);
    CommandVerdict verdict = decide_command(p.path(), req, {"win", "view"});
    EXPECT_EQ(verdict.kind, c.kind);
    if (verdict.kind == CommandVerdict::Kind::Run) req.body = *support::json::parse(R"({"p":1})");
    std::vector<std::string> answers;
    carry_out(p.path(), std::move(verdict), req, {"win", "view"},
              [&](access::CommandResult r) { answers.push_back(std::get<access::JsonText>(r.body).text); });
    // Comparing with a one-element list also proves that the handler's second answer, "1", was
    // discarded.
    EXPECT_EQ(answers, std::vector<std::string>{c.answer});
  }
  EXPECT_EQ(read_all(p.diag), "");
}

}  // namespace
}  // namespace talvo::bridge
