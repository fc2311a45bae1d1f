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

std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  return out;
}

TEST(CommandPath, KeysCompareByteForByte) {
  EXPECT_TRUE(invoke_key_matches(kKey, kKey));
  for (std::string_view other : {"0123456789abcdefghiJ", "0123456789abcdefghi", "0123456789abcdefghijk", "",
                                 "x123456789abcdefghij"})
    EXPECT_FALSE(invoke_key_matches(kKey, other)) << other;
  EXPECT_FALSE(invoke_key_matches(kKey, std::string_view("0123456789abcdefghij\0", 21)));
}

TEST(CommandPath, AWrongKeyIsDroppedWithOneLineNamingNoKey) {
  access::CommandRequest req;
  req.cmd = "plugin:window|close";
  req.invoke_key = "0123456789abcdefghiX";
  bool dispatched = false, answered = false;
  std::FILE* diag = std::tmpfile();
  bool accepted = run_command_path(
      kKey, req, {"main", "main"}, [&](const auto&, const auto&, access::Responder) { dispatched = true; },
      [&](access::CommandResult) { answered = true; }, diag);
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(dispatched);
  EXPECT_FALSE(answered);
  std::string line = read_all(diag);
  std::fclose(diag);
  EXPECT_EQ(line, std::string(kInvokeKeyMismatchText) + "\n");
  EXPECT_EQ(line.find(kKey), std::string::npos);
  EXPECT_EQ(line.find(req.invoke_key), std::string::npos);
  EXPECT_EQ(line.find("0123456789"), std::string::npos);
}

TEST(CommandPath, AnAcceptedCommandIsDispatchedAndAnsweredOnce) {
  access::CommandRequest req;
  req.cmd = "version";
  req.invoke_key = std::string(kKey);
  CommandSource seen;
  std::vector<std::string> answers;
  std::FILE* diag = std::tmpfile();
  bool accepted = run_command_path(
      kKey, req, {"win", "view"},
      [&](const access::CommandRequest& r, const CommandSource& s, access::Responder respond) {
        seen = s;
        respond(access::CommandResult::error("Command " + r.cmd + " not found"));
        respond(access::CommandResult::json("1"));  // a second answer goes nowhere
      },
      [&](access::CommandResult r) { answers.push_back(std::get<access::JsonText>(r.body).text); }, diag);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(seen.window_label, "win");
  EXPECT_EQ(seen.webview_label, "view");
  EXPECT_EQ(answers, std::vector<std::string>{"\"Command version not found\""});
  EXPECT_EQ(read_all(diag), "");
  std::fclose(diag);
}

TEST(CommandPath, TheShippedTableRefusesThroughTheAccessLayer) {
  access::CapabilityTable table(access::shipped_capability_data());
  access::CustomSchemeRegistry extra;
  access::OriginRules rules = access::shipped_origin_rules(&extra);
  access::CommandRegistry registry;
  access::AppCommandHandler app = access::no_app_commands;
  access::CommandEnvironment env{table, rules, registry};
  CommandDispatch dispatch = access_dispatch(env, app);

  struct Case {
    const char* page;
    const char* cmd;
    const char* answer;
  } cases[] = {
      {"https://wallet.talvo.app/", "plugin:webview|set_webview_zoom",
       "\"Command plugin:webview|set_webview_zoom not allowed by ACL\""},
      {"https://wallet.talvo.app/", "version", "\"Command version not allowed by ACL\""},
      {"shell://localhost/", "version", "\"Command version not found\""},
      {"shell://localhost/", "plugin:window|internal_toggle_maximize",
       "\"Command plugin:window|internal_toggle_maximize not allowed by ACL\""},
  };
  for (const auto& c : cases) {
    access::CommandRequest req;
    req.cmd = c.cmd;
    req.invoke_key = std::string(kKey);
    req.page_url = *support::parse_url(c.page);
    std::string answer;
    bool ok = true;
    run_command_path(kKey, req, {"main", "main"}, dispatch, [&](access::CommandResult r) {
      ok = r.ok;
      answer = std::get<access::JsonText>(r.body).text;
    });
    EXPECT_FALSE(ok) << c.cmd;
    EXPECT_EQ(answer, c.answer) << c.page << " " << c.cmd;
    // The refusals are given the same without the body; an application command is handed
    // to the application, which may read it.
    auto early = access_body_free_answer(env)(req, {"main", "main"});
    ASSERT_EQ(early.has_value(), std::string_view(c.answer).find("not allowed") != std::string_view::npos) << c.cmd;
    if (early) {
      EXPECT_EQ(std::get<access::JsonText>(early->body).text, c.answer) << c.page << " " << c.cmd;
    }
  }
}

}  // namespace
}  // namespace talvo::bridge
