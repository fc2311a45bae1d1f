// Large results on their way from a granted command to the page callback: a capability
// table that grants one test command, the real decision, the command path and the
// script-message answer, with the page stood in for by JavaScriptCore and the bridge's
// invoke() recorded. The fetch the page makes goes back through the same decision.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "access/capability_table.hpp"
#include "bridge/channels/channel.hpp"
#include "bridge/channels/channel_group.hpp"
#include "bridge/command/command_path.hpp"
#include "bridge/command/script_message.hpp"
#include "bridge/page_js_sandbox.hpp"

namespace talvo::bridge {
namespace {

namespace json = support::json;
using testing::JsPage;

constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kPage = "https://wallet.example/app";
constexpr std::string_view kSized = "plugin:test|sized";

// {"kind": "json" | "raw", "size": n}: a JSON array text or raw bytes of exactly n bytes.
access::CommandResult sized_result(const json::Value& args) {
  std::uint32_t size = 0;
  args.find("size")->get_u32(size);
  if (args.find("kind")->as_string() == "raw") {
    access::Bytes b(size);
    for (std::uint32_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i % 251);
    return access::CommandResult::bytes(std::move(b));
  }
  std::string text = "[\"";
  text.append(size - 4, 'j');
  return access::CommandResult::json(text + "\"]");
}

struct Shell {
  access::CapabilityTable table{[] {
    auto data = access::shipped_capability_data();
    auto pattern = support::UrlPattern::create("https://wallet.example/*");
    EXPECT_TRUE(pattern);
    data.allowed[std::string(kSized)] = {
        access::ResolvedCommand{access::ExecutionContext::remote(std::move(*pattern)), {"main"}, {"main"}, {}}};
    return data;
  }()};
  access::CustomSchemeRegistry schemes;
  access::OriginRules rules = access::shipped_origin_rules(&schemes);
  access::CommandRegistry registry;
  ChannelQueue queue;

  Shell() {
    access::CommandGroup test{"test", {}, {}};
    test.commands.emplace("sized", [](const access::Invocation& call, access::Responder respond) {
      respond(sized_result(std::get<json::Value>(call.request.body)));
    });
    registry.register_group(std::move(test));
    registry.register_group(make_channel_group(queue));
  }

  // The command path, as the shell wires it.
  access::CommandEnvironment env{table, rules, registry};
  access::AppCommandHandler app = access::no_app_commands;
  CommandPath path{kKey, env, app, nullptr};

  // A command posted to the script message handler, taken as the adapter takes it; returns
  // the answer script.
  std::string post(const std::string& text) {
    auto check = check_script_message(text, nullptr);
    EXPECT_EQ(check.outcome, MessageCheck::Accepted) << check.fault;
    auto options = read_script_options(check);
    EXPECT_TRUE(options) << options.error();
    access::CommandRequest request = script_message_request(check, *support::parse_url(kPage));
    CommandVerdict verdict = decide_command(path, request, CommandSource{"main", "main"});
    if (verdict.kind == CommandVerdict::Kind::Run) request.body = script_message_payload(check);
    const bool channels = channels_allowed(request.cmd, *options);
    std::string script;
    carry_out(path, std::move(verdict), request, CommandSource{"main", "main"}, [&](access::CommandResult r) {
      script = script_message_answer(r, request.callback, request.error, channels, &queue);
    });
    return script;
  }

  // The fetch the page's invoke() would send (any transport), answered as the page sees it.
  access::CommandResult fetch(const std::string& channel_id) {
    access::CommandRequest request;
    request.cmd = std::string(kChannelFetchCommand);
    request.page_url = *support::parse_url(kPage);
    request.body = json::Value();
    request.headers = {{std::string(kChannelIdHeader), channel_id}};
    request.invoke_key = std::string(kKey);
    access::CommandResult out;
    carry_out(path, decide_command(path, request, CommandSource{"main", "main"}), request,
              CommandSource{"main", "main"}, [&](access::CommandResult r) { out = std::move(r); });
    return out;
  }
};

std::string sized_message(const char* kind, int size, std::uint32_t callback) {
  return std::string(R"({"cmd":"plugin:test|sized","callback":)") + std::to_string(callback) +
         R"(,"error":2,"payload":{"kind":")" + kind + R"(","size":)" + std::to_string(size) +
         R"(},"options":{},"__SHELL_INVOKE_KEY__":")" + std::string(kKey) + "\"}";
}

// What the page's fetch promise resolves with for a result.
std::string page_value(const access::CommandResult& r) {
  if (const auto* b = std::get_if<access::Bytes>(&r.body)) {
    std::string s = "new Uint8Array([";
    for (std::size_t i = 0; i < b->size(); ++i) s += (i ? "," : "") + std::to_string((*b)[i]);
    return s + "]).buffer";
  }
  return "JSON.parse(" + json::quote(std::get<access::JsonText>(r.body).text) + ")";
}

TEST(ChannelCommandPath, LargeResultsReachTheCallbackThroughTheQueueOnce) {
  const struct {
    const char* kind;
    int size;
    const char* check;  // expression over the delivered value
    const char* expected;
  } cases[] = {
      {"json", 10000, "v[0].length + 4", "10000"},
      {"raw", 2000, "v instanceof ArrayBuffer && v.byteLength === 2000 && new Uint8Array(v)[1999] === 1999 % 251", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Shell shell;
    JsPage page;
    const std::string answer = shell.post(sized_message(c.kind, c.size, 41));
    ASSERT_FALSE(answer.empty()) << "the command was answered";
    ASSERT_EQ(page.run(answer).rfind("EXCEPTION", 0), std::string::npos);
    EXPECT_EQ(shell.queue.size(), 1u);
    EXPECT_EQ(page.run("runs.length"), "0") << "nothing inline";
    ASSERT_EQ(page.run("invokes.length"), "1");
    EXPECT_EQ(page.run("invokes[0].cmd"), kChannelFetchCommand);

    const std::string id = page.run("invokes[0].options.headers['Shell-Channel-Id']");
    const access::CommandResult fetched = shell.fetch(id);
    ASSERT_TRUE(fetched.ok) << std::get<access::JsonText>(fetched.body).text;
    EXPECT_EQ(shell.queue.size(), 0u) << "gone after one fetch";
    page.run("settleInvoke(0, true, " + page_value(fetched) + ")");
    ASSERT_EQ(page.run("runs.length"), "1");
    EXPECT_EQ(page.run("runs[0].id"), "41");
    EXPECT_EQ(page.run(std::string("(function (v) { return ") + c.check + "; })(runs[0].value)"), c.expected);

    const access::CommandResult again = shell.fetch(id);
    ASSERT_FALSE(again.ok);
    EXPECT_EQ(std::get<access::JsonText>(again.body).text, "\"data not found\"");
  }
}

TEST(ChannelCommandPath, JsonUpTo8191BytesIsInline) {
  Shell shell;
  JsPage page;
  page.run(shell.post(sized_message("json", 8191, 7)));
  EXPECT_EQ(shell.queue.size(), 0u);
  EXPECT_EQ(page.run("invokes.length"), "0");
  ASSERT_EQ(page.run("runs.length"), "1");
  EXPECT_EQ(page.run("runs[0].id + ':' + (runs[0].value[0].length + 4)"), "7:8191");

  // One byte more and it is queued.
  page.run(shell.post(sized_message("json", 8192, 8)));
  EXPECT_EQ(shell.queue.size(), 1u);
  EXPECT_EQ(page.run("invokes.length"), "1");
}

TEST(ChannelCommandPath, TableGrantsOnlyTheTestCommand) {
  Shell shell;
  JsPage page;
  // A command of the same group that the table does not name is refused, not queued.
  std::string message = sized_message("json", 10000, 5);
  message.replace(message.find("sized"), 5, "other");
  page.run(shell.post(message));
  EXPECT_EQ(shell.queue.size(), 0u);
  EXPECT_EQ(page.show("runs"), "[{\"id\":2,\"value\":\"Command plugin:test|other not allowed by ACL\"}]");
}

TEST(ChannelCommandPath, OnlyCommandsNoHandlerRunsAreAnsweredWithoutTheirBody) {
  Shell shell;
  // The answer a command gets before its payload is read, or none when a handler runs it.
  auto answer = [&](const access::CommandRequest& request, const CommandSource& source) {
    CommandVerdict verdict = decide_command(shell.path, request, source);
    EXPECT_NE(verdict.kind, CommandVerdict::Kind::Dropped);
    return verdict.kind == CommandVerdict::Kind::Answered ? std::optional(verdict.answer) : std::nullopt;
  };
  struct Case {
    std::string_view cmd;
    const char* answer;  // none: a handler runs, and needs the body
  } cases[] = {
      {kSized, nullptr},
      {kChannelFetchCommand, nullptr},
      {"plugin:test|other", "\"Command plugin:test|other not allowed by ACL\""},
      {"version", "\"Command version not allowed by ACL\""},
  };
  for (const auto& c : cases) {
    access::CommandRequest request;
    request.cmd = std::string(c.cmd);
    request.page_url = *support::parse_url(kPage);
    request.invoke_key = std::string(kKey);
    auto got = answer(request, CommandSource{"main", "main"});
    if (!c.answer) {
      EXPECT_FALSE(got) << c.cmd;
      continue;
    }
    ASSERT_TRUE(got) << c.cmd;
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(std::get<access::JsonText>(got->body).text, c.answer);
  }
  // The decision is the window's too: the granted command from a window the table does not
  // name is answered without running.
  access::CommandRequest request;
  request.cmd = std::string(kSized);
  request.page_url = *support::parse_url(kPage);
  request.invoke_key = std::string(kKey);
  EXPECT_TRUE(answer(request, CommandSource{"other", "other"}));
}

}  // namespace
}  // namespace talvo::bridge
