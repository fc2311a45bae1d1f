/*
 * Checks how a command sent by a page is refused, handed to a registered group or handed to the
 * application. A test edits a copy of the shipped capability table, gives it with a registry to
 * Harness, and sends commands through run, which calls handle_command and hands back the answer.
 * The permission check comes before the lookup of a handler, so "not allowed by ACL" and "not
 * found" tell which stage ended a command. The last tests call handle_command, decide_command and
 * CapabilityTable::check directly, to see threads, the bare decision and the matched entries.
 */
#include "access/command_decision.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "access/core_groups.hpp"

namespace talvo::access {
namespace {

// The origin rules count the first page as remote and the second as local. With the shipped table,
// "version" is refused from the first but gets as far as "not found" from the second.
constexpr const char* kWalletPage = "https://wallet.talvo.app/";
constexpr const char* kLocalPage = "shell://localhost/index.html";

support::Url url(std::string_view text) { return support::parse_url(text).value(); }

// Sets just the command and the page address; other fields of the request keep their defaults.
CommandRequest request(std::string cmd, std::string_view page) {
  CommandRequest r;
  r.cmd = std::move(cmd);
  r.page_url = url(page);
  return r;
}

// Returns the body as raw JSON, so a message comes back with its quotation marks and is compared
// with a quoted string. A success is recorded as a test failure but the text is still returned,
// and a body of bytes gives "<bytes>", which matches no expected message.
std::string error_text(const CommandResult& r) {
  EXPECT_FALSE(r.ok);
  const auto* json = std::get_if<JsonText>(&r.body);
  return json ? json->text : std::string("<bytes>");
}

// The shell's registration: the core groups (implementing nothing here) and the channel
// group with its fetch command.
CommandRegistry shipped_registry(std::string fetched_body = "\"fetched\"") {
  CommandRegistry registry;
  // The core groups exist but hold no commands, so a permitted call into one ends in "Command
  // close not found" and not in "plugin window not found".
  for (auto name : kCoreGroupNames) registry.register_group(CommandGroup{std::string(name), "", {}});
  CommandGroup channel{std::string(kChannelGroupName), "", {}};
  // The body is captured by copy because the handler runs long after this function's parameter is
  // gone.
  channel.commands.emplace("fetch", [fetched_body](const Invocation&, Responder respond) {
    respond(CommandResult::json(fetched_body));
  });
  registry.register_group(std::move(channel));
  return registry;
}

// Owns the table, origin rules and registry for one test, so that they outlive the commands run
// against them. The registry defaults to the shipped one; tests that need a handler of their own
// pass another.
struct Harness {
  explicit Harness(CapabilityTableData data, CommandRegistry reg = shipped_registry())
      : table(std::move(data)), rules(shipped_origin_rules(&extra)), registry(std::move(reg)) {}

  // Runs the whole decision and returns the one answer it gave.
  CommandResult run(const std::string& cmd, std::string_view page, std::string_view window = "main",
                    std::string_view webview = "main", const AppCommandHandler& app = no_app_commands) {
    // The callback writes to these locals by reference, so run suits only handlers that answer
    // before handle_command returns. The test with a worker thread calls handle_command itself for
    // that reason.
    std::optional<CommandResult> answer;
    int answers = 0;
    CommandEnvironment env{table, rules, registry};
    handle_command(request(cmd, page), window, webview, env, app, [&](CommandResult r) {
      ++answers;
      answer = std::move(r);
    });
    // Both a missing and a repeated answer fail here. The check does not stop the test, so with no
    // answer the caller gets a placeholder error instead of an empty optional.
    EXPECT_EQ(answers, 1) << cmd;
    return answer.value_or(CommandResult::error("<no answer>"));
  }

  // Must stay above rules: members are built in declaration order, and the initialiser of rules
  // takes this member's address.
  CustomSchemeRegistry extra;
  CapabilityTable table;
  OriginRules rules;
  CommandRegistry registry;
};

struct ShippedCase {
  const char* page;
  std::string cmd;
  std::string answer;  // error text, or "ok:" + JSON body
};

// Covers the two kinds of name. One starting with exactly "plugin:" needs permission even from the
// local page, while another name is an application command, which a local page may send freely
// here. So "Plugin:window|close" with a capital P is "not found" locally but refused from the
// wallet page. An empty name leaves two spaces in the message.
TEST(CommandDecision, ShippedTableAnswers) {
  Harness h(shipped_capability_data());
  const std::string fetch(kChannelFetchCommand);
  const ShippedCase cases[] = {
      {kWalletPage, "plugin:webview|set_webview_zoom", "Command plugin:webview|set_webview_zoom not allowed by ACL"},
      {kLocalPage, "plugin:webview|set_webview_zoom", "Command plugin:webview|set_webview_zoom not allowed by ACL"},
      {kWalletPage, "plugin:window|internal_toggle_maximize",
       "Command plugin:window|internal_toggle_maximize not allowed by ACL"},
      {kLocalPage, "plugin:window|internal_toggle_maximize",
       "Command plugin:window|internal_toggle_maximize not allowed by ACL"},
      {kWalletPage, "version", "Command version not allowed by ACL"},
      {kLocalPage, "version", "Command version not found"},
      {"https://127.0.0.1:48443/", "version", "Command version not allowed by ACL"},
      {kWalletPage, "plugin:tray|new", "Command plugin:tray|new not allowed by ACL"},
      {kLocalPage, "plugin:tray|new", "Command plugin:tray|new not allowed by ACL"},
      {kWalletPage, "plugin:", "Command plugin: not allowed by ACL"},
      {kLocalPage, "plugin:", "Command plugin: not allowed by ACL"},
      {kWalletPage, "plugin:window", "Command plugin:window not allowed by ACL"},
      {kLocalPage, "plugin:window", "Command plugin:window not allowed by ACL"},
      {kWalletPage, "Plugin:window|close", "Command Plugin:window|close not allowed by ACL"},
      {kLocalPage, "Plugin:window|close", "Command Plugin:window|close not found"},
      {kLocalPage, "plugin", "Command plugin not found"},
      {kLocalPage, "", "Command  not found"},
      {kWalletPage, "", "Command  not allowed by ACL"},
      // The channel-fetch command passes from every page; near misses do not.
      {kWalletPage, fetch, "ok:\"fetched\""},
      {kLocalPage, fetch, "ok:\"fetched\""},
      {"https://127.0.0.1:48443/", fetch, "ok:\"fetched\""},
      {kWalletPage, "plugin:__SHELL_CHANNEL__|fetcH", "Command plugin:__SHELL_CHANNEL__|fetcH not allowed by ACL"},
      {kWalletPage, "plugin:__shell_channel__|fetch", "Command plugin:__shell_channel__|fetch not allowed by ACL"},
      {kWalletPage, "plugin:__SHELL_CHANNEL__|fetc", "Command plugin:__SHELL_CHANNEL__|fetc not allowed by ACL"},
      {kWalletPage, "plugin:__SHELL_CHANNEL__|fetchx", "Command plugin:__SHELL_CHANNEL__|fetchx not allowed by ACL"},
      {kLocalPage, "plugin:__SHELL_CHANNEL__|fetch ", "Command plugin:__SHELL_CHANNEL__|fetch  not allowed by ACL"},
      {kLocalPage, "plugin:__SHELL_CHANNEL_|fetch", "Command plugin:__SHELL_CHANNEL_|fetch not allowed by ACL"},
      {kLocalPage, "plugin:__SHELL_CHANNEL__/fetch", "Command plugin:__SHELL_CHANNEL__/fetch not allowed by ACL"},
      {kLocalPage, "plugin:__SHELL_CHANNEL__|emit", "Command plugin:__SHELL_CHANNEL__|emit not allowed by ACL"},
      {kWalletPage, "Plugin:__SHELL_CHANNEL__|fetch", "Command Plugin:__SHELL_CHANNEL__|fetch not allowed by ACL"},
      {kLocalPage, "Plugin:__SHELL_CHANNEL__|fetch", "Command Plugin:__SHELL_CHANNEL__|fetch not found"},
      {kLocalPage, "plugin:__SHELL_CHANNEL__|fetch|extra",
       "Command plugin:__SHELL_CHANNEL__|fetch|extra not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto result = h.run(c.cmd, c.page);
    // The first three characters mark a success and the rest is the expected JSON:
    // "ok:\"fetched\"" is compared as "\"fetched\"".
    if (c.answer.rfind("ok:", 0) == 0) {
      EXPECT_TRUE(result.ok) << c.cmd << " from " << c.page;
      const auto* json = std::get_if<JsonText>(&result.body);
      // Stops the test here, since the next line dereferences the pointer.
      ASSERT_NE(json, nullptr);
      EXPECT_EQ(json->text, c.answer.substr(3)) << c.cmd;
    } else {
      EXPECT_EQ(error_text(result), support::json::quote(c.answer)) << c.cmd << " from " << c.page;
    }
  }
  // The parts add up to 30: 7 for "plugin:", 17 for "__SHELL_CHANNEL__", 1 for "|" and 5 for
  // "fetch". The near misses above differ from this name by a letter's case or by a few
  // characters.
  EXPECT_EQ(std::string(kChannelFetchCommand).size(), 30u);
}

// Goes through the whole catalogue, so a command added there is covered without a new case. The
// shipped table must refuse it from the local page as well as the remote one.
TEST(CommandDecision, EveryCataloguedCommandIsRefusedFromEveryPage) {
  Harness h(shipped_capability_data());
  for (const auto& group : core_group_commands())
    for (auto command : group.commands) {
      // Builds the name a page would send: the first five characters of the group's key are
      // dropped, and the rest goes between "plugin:" and "|".
      std::string full = "plugin:" + std::string(group.key.substr(5)) + "|" + std::string(command);
      for (const char* page : {kWalletPage, kLocalPage})
        EXPECT_EQ(error_text(h.run(full, page)), support::json::quote("Command " + full + " not allowed by ACL")) << full;
    }
}

// After the exact prefix "plugin:", the group runs to the first "|" and the command from there to
// the next one; what follows is dropped, so "plugin:a|b|c" gives "a" and "b". A missing part comes
// back empty but the name still counts as a group command. Without the prefix both parts are
// empty.
TEST(CommandDecision, SplitsCommandNames) {
  struct Case {
    const char* full;
    bool group_command;
    const char* group;
    const char* command;
  } cases[] = {
      {"plugin:window|close", true, "window", "close"},
      {"plugin:window", true, "window", ""},
      {"plugin:", true, "", ""},
      {"plugin:|x", true, "", "x"},
      {"plugin:a|b|c", true, "a", "b"},
      {"plugin:a||c", true, "a", ""},
      {"Plugin:window|close", false, "", ""},
      {"plugin", false, "", ""},
      {"plugins:x|y", false, "", ""},
      {"version", false, "", ""},
  };
  for (const auto& c : cases) {
    auto n = split_command_name(c.full);
    EXPECT_EQ(n.is_group_command, c.group_command) << c.full;
    EXPECT_EQ(n.group, c.group) << c.full;
    EXPECT_EQ(n.command, c.command) << c.full;
  }
}

// Builds one table entry. Windows and web views are separate pattern lists, and leaving both empty
// makes an entry that matches no label. An entry without a scope is later recorded as scope 0.
ResolvedCommand entry(ExecutionContext ctx, std::vector<std::string> windows, std::vector<std::string> webviews = {},
                      std::optional<std::uint64_t> scope = std::nullopt) {
  return ResolvedCommand{std::move(ctx), std::move(windows), std::move(webviews), scope};
}
ExecutionContext remote(const char* pattern) { return ExecutionContext::remote(support::UrlPattern::create(pattern).value()); }

// A registry whose path group implements "join" and records what it was told.
struct Recorder {
  // Holds strings of its own because the invocation's views end with the handler call, while the
  // test reads them afterwards. An unset scopes means that the invocation carried no list of
  // matched entries, which differs from an empty list.
  std::string command, window, webview;
  std::optional<std::vector<std::uint64_t>> scopes;  // scope ids of the matched entries
};
// Starts from the shipped registry and adds "join" to its "path" group, which must therefore be
// among the core groups. The handler shares ownership of the recorder, so the test can read it
// after the call.
CommandRegistry registry_with_join(std::shared_ptr<Recorder> seen) {
  CommandRegistry registry = shipped_registry();
  registry.find_mutable("path")->commands.emplace("join", [seen](const Invocation& inv, Responder respond) {
    seen->command = std::string(inv.command);
    seen->window = std::string(inv.window_label);
    seen->webview = std::string(inv.webview_label);
    if (inv.matched) {
      seen->scopes.emplace();
      // Zero stands for an entry without a scope id, so tests that tell entries apart give them
      // ids from 1 up.
      for (const auto& e : *inv.matched) seen->scopes->push_back(e.scope_id.value_or(0));
    }
    respond(CommandResult::json("\"joined\""));
  });
  return registry;
}

// Runs the same command against small tables to pin down the matching rules. A grant needs a
// matching page and a matching window or web-view label; either label is enough. A denial that
// fits the page beats a grant, whatever labels it names.
TEST(CommandDecision, SyntheticTables) {
  const std::string join = "plugin:path|join";
  struct Case {
    const char* what;
    std::vector<ResolvedCommand> allowed;
    std::vector<ResolvedCommand> denied;
    const char* page;
    const char* window;
    const char* webview;
    bool runs;
    // Expected scope ids in table order. In the last case entry 2 is for remote pages and entry 3
    // names another window, while entry 4 matches through its web view, which leaves 1 and 4.
    std::vector<std::uint64_t> matched_scopes;  // when it runs
  };
  const Case cases[] = {
      {"local grant, local page", {entry(ExecutionContext::local(), {"main"})}, {}, kLocalPage, "main", "main", true, {0}},
      {"local grant, remote page", {entry(ExecutionContext::local(), {"*"})}, {}, kWalletPage, "main", "main", false, {}},
      {"remote grant, local page", {entry(remote("https://wallet.talvo.app/*"), {"*"})}, {}, kLocalPage, "main", "main",
       false, {}},
      {"remote grant matches the page", {entry(remote("https://wallet.talvo.app/*"), {"*"})}, {}, kWalletPage, "main",
       "main", true, {0}},
      {"remote grant, other page", {entry(remote("https://wallet.talvo.app/*"), {"*"})}, {}, "https://evil.example/",
       "main", "main", false, {}},
      {"remote grant, same host other scheme", {entry(remote("https://wallet.talvo.app/*"), {"*"})}, {},
       "http://wallet.talvo.app/", "main", "main", false, {}},
      {"denial wins", {entry(ExecutionContext::local(), {"*"})}, {entry(ExecutionContext::local(), {"*"})}, kLocalPage,
       "main", "main", false, {}},
      {"denial ignores labels", {entry(ExecutionContext::local(), {"*"})}, {entry(ExecutionContext::local(), {"nobody"})},
       kLocalPage, "main", "main", false, {}},
      {"remote denial does not touch a local page", {entry(ExecutionContext::local(), {"*"})},
       {entry(remote("*://*/*"), {"*"})}, kLocalPage, "main", "main", true, {0}},
      {"denial for another page only", {entry(remote("https://*.talvo.app/*"), {"*"})},
       {entry(remote("https://evil.talvo.app/*"), {"*"})}, kWalletPage, "main", "main", true, {0}},
      {"denial for this page", {entry(remote("https://*.talvo.app/*"), {"*"})},
       {entry(remote("https://wallet.talvo.app/*"), {"*"})}, kWalletPage, "main", "main", false, {}},
      {"window pattern", {entry(ExecutionContext::local(), {"ma?n"})}, {}, kLocalPage, "main", "main", true, {0}},
      {"window pattern misses", {entry(ExecutionContext::local(), {"settings-*"})}, {}, kLocalPage, "main", "main", false,
       {}},
      {"web-view pattern", {entry(ExecutionContext::local(), {}, {"side-[0-9]"})}, {}, kLocalPage, "main", "side-1", true,
       {0}},
      {"web-view pattern misses", {entry(ExecutionContext::local(), {}, {"side-[0-9]"})}, {}, kLocalPage, "main", "side-x",
       false, {}},
      {"window matches though web view does not", {entry(ExecutionContext::local(), {"main"}, {"other"})}, {}, kLocalPage,
       "main", "main", true, {0}},
      {"no label patterns at all", {entry(ExecutionContext::local(), {}, {})}, {}, kLocalPage, "main", "main", false, {}},
      {"only applying entries, in stored order",
       {entry(ExecutionContext::local(), {"*"}, {}, 1), entry(remote("*://*/*"), {"*"}, {}, 2),
        entry(ExecutionContext::local(), {"other"}, {}, 3), entry(ExecutionContext::local(), {}, {"main"}, 4)},
       {}, kLocalPage, "main", "main", true, {1, 4}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh shipped table, so grants and denials do not carry over from
    // the one before.
    CapabilityTableData data = shipped_capability_data();
    // An empty list leaves the shipped table as it is for this command, rather than storing a key
    // with no entries.
    if (!c.allowed.empty()) data.allowed[join] = c.allowed;
    if (!c.denied.empty()) data.denied[join] = c.denied;
    // A new recorder for each case: its empty command is what proves, further down, that a refused
    // call never reached the handler.
    auto seen = std::make_shared<Recorder>();
    Harness h(std::move(data), registry_with_join(seen));
    auto result = h.run(join, c.page, c.window, c.webview);
    if (c.runs) {
      EXPECT_TRUE(result.ok) << c.what;
      EXPECT_EQ(seen->command, "join") << c.what;
      EXPECT_EQ(seen->window, c.window);
      EXPECT_EQ(seen->webview, c.webview);
      // Must stop the test when unset, because the next line dereferences the optional.
      ASSERT_TRUE(seen->scopes.has_value()) << c.what;
      EXPECT_EQ(*seen->scopes, c.matched_scopes) << c.what;
    } else {
      EXPECT_EQ(error_text(result), support::json::quote("Command plugin:path|join not allowed by ACL")) << c.what;
      EXPECT_TRUE(seen->command.empty()) << c.what << ": the handler must not run";
    }
  }
}

// Once permission is given, a name can still fail in two ways: an unregistered group gives "plugin
// tray not found", and a known group without the command gives "Command close not found". These
// messages use the split parts, whereas a refusal quotes the full name.
TEST(CommandDecision, AllowedCommandsReachGroupsOrNotFound) {
  CapabilityTableData data = shipped_capability_data();
  // Grants are stored under the full name as sent, so "plugin:path|join|extra" has its own key
  // although it splits to the same group and command as "plugin:path|join".
  for (const char* cmd : {"plugin:tray|new", "plugin:window|close", "plugin:path|join", "plugin:path|join|extra",
                          "plugin:", "plugin:path", "plugin:__SHELL_CHANNEL__|fetch", "plugin:__SHELL_CHANNEL__|emit"})
    data.allowed[cmd] = {entry(ExecutionContext::local(), {"*"})};
  auto seen = std::make_shared<Recorder>();
  Harness h(std::move(data), registry_with_join(seen));
  struct Case {
    const char* cmd;
    const char* answer;  // nullptr: runs
  } cases[] = {
      {"plugin:tray|new", "plugin tray not found"},
      {"plugin:window|close", "Command close not found"},
      {"plugin:", "plugin  not found"},
      {"plugin:path", "Command  not found"},
      {"plugin:__SHELL_CHANNEL__|emit", "Command emit not found"},
      {"plugin:path|join", nullptr},
      {"plugin:path|join|extra", nullptr},
      {"plugin:__SHELL_CHANNEL__|fetch", nullptr},
  };
  for (const auto& c : cases) {
    auto result = h.run(c.cmd, kLocalPage);
    if (c.answer) EXPECT_EQ(error_text(result), support::json::quote(c.answer)) << c.cmd;
    else EXPECT_TRUE(result.ok) << c.cmd;
  }
  // Granted locally only: from the wallet page the refusal still comes first.
  EXPECT_EQ(error_text(h.run("plugin:tray|new", kWalletPage)),
            support::json::quote("Command plugin:tray|new not allowed by ACL"));
}

// Both groups are named "dup" and have a command "x", but with different answers, so the body "1"
// shows that the second registration neither replaced nor hid the first.
TEST(CommandDecision, FirstRegisteredGroupOfANameWins) {
  CapabilityTableData data = shipped_capability_data();
  data.allowed["plugin:dup|x"] = {entry(ExecutionContext::local(), {"*"})};
  CommandRegistry registry;
  CommandGroup first{"dup", "", {}};
  first.commands.emplace("x", [](const Invocation&, Responder r) { r(CommandResult::json("1")); });
  CommandGroup second{"dup", "", {}};
  second.commands.emplace("x", [](const Invocation&, Responder r) { r(CommandResult::json("2")); });
  registry.register_group(std::move(first));
  registry.register_group(std::move(second));
  Harness h(std::move(data), std::move(registry));
  auto result = h.run("plugin:dup|x", kLocalPage);
  EXPECT_EQ(std::get<JsonText>(result.body).text, "1");
}

TEST(CommandDecision, ApplicationCommands) {
  // Counts calls to the handler, including those it declines, so that the checks below can tell a
  // refusal before the handler from one made by it.
  int calls = 0;
  AppCommandHandler app = [&](const Invocation& inv, Responder& respond) {
    ++calls;
    // Returning false means the command is not the application's. The responder comes by reference
    // and must be left unused in that case, because the "not found" answer is still to be sent
    // through it.
    if (inv.command != "greet") return false;
    respond(CommandResult::json("\"hello\""));
    return true;
  };
  {
    Harness h(shipped_capability_data());
    EXPECT_EQ(std::get<JsonText>(h.run("greet", kLocalPage, "main", "main", app).body).text, "\"hello\"");
    EXPECT_EQ(error_text(h.run("other", kLocalPage, "main", "main", app)), "\"Command other not found\"");
    // Both commands so far reached the handler: "greet" was answered and "other" declined.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(error_text(h.run("greet", kWalletPage, "main", "main", app)), "\"Command greet not allowed by ACL\"");
    EXPECT_EQ(calls, 2) << "a refused command never reaches the handler";
  }
  {
    // With a manifest of its own the application's commands are checked from local pages too.
    CapabilityTableData data = shipped_capability_data();
    data.app_manifest = true;
    Harness h(std::move(data));
    EXPECT_EQ(error_text(h.run("greet", kLocalPage, "main", "main", app)), "\"Command greet not allowed by ACL\"");
  }
  {
    CapabilityTableData data = shipped_capability_data();
    // A grant in the table opens an application command to a remote page, with the manifest flag
    // left as shipped. It is bound to the window "main", so the same page in the window "other" is
    // refused.
    data.allowed["greet"] = {entry(remote("https://wallet.talvo.app/*"), {"main"})};
    Harness h(std::move(data));
    EXPECT_EQ(std::get<JsonText>(h.run("greet", kWalletPage, "main", "main", app).body).text, "\"hello\"");
    EXPECT_EQ(error_text(h.run("greet", kWalletPage, "other", "other", app)), "\"Command greet not allowed by ACL\"");
  }
}

// The query is ten characters longer than the longest component a URL pattern accepts, so patterns
// cannot be evaluated for this page. Both halves expect a refusal: such a page must neither gain a
// grant nor slip past a denial.
TEST(CommandDecision, OverlongPageUrlIsRefusedEitherWay) {
  std::string page = std::string(kWalletPage) + "?" + std::string(support::UrlPattern::kMaxComponentLength + 10, 'a');
  const std::string join = "plugin:path|join";
  {
    CapabilityTableData data = shipped_capability_data();
    data.allowed[join] = {entry(remote("https://wallet.talvo.app/*"), {"*"})};
    Harness h(std::move(data), registry_with_join(std::make_shared<Recorder>()));
    EXPECT_FALSE(h.run(join, page).ok) << "a grant that cannot be evaluated grants nothing";
    // The same grant works for the short address, so it is the length that caused the refusal
    // above.
    EXPECT_TRUE(h.run(join, kWalletPage).ok);
  }
  {
    CapabilityTableData data = shipped_capability_data();
    data.allowed[join] = {entry(remote("*://*/*"), {"*"})};
    data.denied[join] = {entry(remote("https://wallet.talvo.app/*"), {"*"})};
    Harness h(std::move(data), registry_with_join(std::make_shared<Recorder>()));
    EXPECT_FALSE(h.run(join, page).ok) << "a denial that cannot be evaluated still denies";
  }
}

// A handler may keep its responder and use it after handle_command has returned. The test calls
// handle_command directly and receives the result through a promise, since the answer arrives
// later and on another thread.
TEST(CommandDecision, AnswersMayComeFromAnotherThread) {
  CapabilityTableData data = shipped_capability_data();
  data.allowed["plugin:path|slow"] = {entry(ExecutionContext::local(), {"*"})};
  CommandRegistry registry = shipped_registry();
  // Declared outside the handler, which starts it through a reference, so that the test can join
  // it after the answer has arrived.
  std::thread worker;
  registry.find_mutable("path")->commands.emplace("slow", [&worker](const Invocation& inv, Responder respond) {
    // Copy what is needed: the invocation's references end with this call.
    std::string command(inv.command);
    // The responder is moved into the thread, which then owns it and can answer after the
    // handler's own parameter is gone.
    worker = std::thread([command, respond = std::move(respond)]() mutable {
      respond(CommandResult::json(support::json::quote(command + " done")));
    });
  });
  Harness h(std::move(data), std::move(registry));
  std::promise<CommandResult> answer;
  auto future = answer.get_future();
  auto main_thread = std::this_thread::get_id();
  std::thread::id answered_on;
  {
    CommandEnvironment env{h.table, h.rules, h.registry};
    auto req = request("plugin:path|slow", kLocalPage);
    handle_command(req, "main", "main", env, no_app_commands, [&](CommandResult r) {
      // Written before set_value, which makes the later read on the main thread well ordered: that
      // read comes after the future has delivered the result.
      answered_on = std::this_thread::get_id();
      answer.set_value(std::move(r));
    });
  }  // the request is gone before the answer arrives
  // The time limit turns an answer that never comes into a failure instead of a test that hangs.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Joined before the locals used by the callback go out of scope; the future can be ready while
  // the worker is still leaving set_value.
  worker.join();
  auto result = future.get();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(std::get<JsonText>(result.body).text, "\"slow done\"");
  EXPECT_NE(answered_on, main_thread);
}

// decide_command returns the outcome without running a handler, so the outcome, message, group and
// command can be checked on their own. The three requests cover a refusal, a group command and an
// application command.
TEST(CommandDecision, DecisionWithoutDispatch) {
  Harness h(shipped_capability_data());
  CommandEnvironment env{h.table, h.rules, h.registry};
  auto refused = decide_command(request("plugin:window|close", kWalletPage), "main", "main", env);
  EXPECT_EQ(refused.outcome, CommandDecision::Outcome::Refused);
  EXPECT_EQ(refused.error, "Command plugin:window|close not allowed by ACL");
  // Kept in a variable, so the request is still alive while the decision's command and group are
  // read below.
  auto req = request(std::string(kChannelFetchCommand), kWalletPage);
  auto fetch = decide_command(req, "main", "main", env);
  EXPECT_EQ(fetch.outcome, CommandDecision::Outcome::RunGroupCommand);
  EXPECT_EQ(fetch.command, "fetch");
  // The channel-fetch command passes without a table entry, so matched is unset here. A group
  // handler has to test it before reading, as the "join" handler above does.
  EXPECT_FALSE(fetch.matched.has_value()) << "the exception carries no entries";
  ASSERT_NE(fetch.group, nullptr);
  EXPECT_EQ(fetch.group->name, kChannelGroupName);
  auto app = decide_command(request("version", kLocalPage), "main", "main", env);
  EXPECT_EQ(app.outcome, CommandDecision::Outcome::RunAppCommand);
}

// Calls check directly, where a name is just a key and is not split. The manifest flag is reported
// with a refusal as well as with a grant, and a grant carries the matching entries with their
// scope ids, here 7.
TEST(CapabilityTable, CheckReadsTheFlagAndCopiesEntries) {
  CapabilityTableData data = shipped_capability_data();
  data.app_manifest = true;
  data.allowed["x"] = {entry(ExecutionContext::local(), {"*"}, {}, 7)};
  CapabilityTable table(std::move(data));
  auto origin = PageOrigin::local(url(kLocalPage));
  auto granted = table.check("x", "main", "main", origin);
  // Stops the test on a refusal, because matched is dereferenced below.
  ASSERT_FALSE(granted.refused());
  EXPECT_TRUE(granted.app_manifest);
  ASSERT_EQ(granted.matched->size(), 1u);
  EXPECT_EQ((*granted.matched)[0].scope_id, std::optional<std::uint64_t>(7));
  auto refused = table.check("X", "main", "main", origin);  // keys compare byte by byte
  EXPECT_TRUE(refused.refused());
  EXPECT_TRUE(refused.app_manifest);
}

}  // namespace
}  // namespace talvo::access
