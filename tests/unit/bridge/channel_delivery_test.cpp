// The callback channel and page channels, with the produced scripts run in JavaScriptCore
// against a recording bridge: inline bodies reach runCallback directly, larger ones are
// queued, fetched once through plugin:__SHELL_CHANNEL__|fetch and then handed over.
#include <gtest/gtest.h>

#include <string>

#include "bridge/channels/channel.hpp"
#include "bridge/channels/channel_group.hpp"
#include "bridge/page_js_sandbox.hpp"

namespace talvo::bridge {
namespace {

using testing::JsPage;

// The pattern i * 7 + 3 is cut to one byte: index 0 gives 3, index 36 gives 255 and index 37 wraps
// from 262 to 6. As 7 and 256 share no factor, it repeats only after 256 bytes, so lost or shifted
// bytes show up in a comparison.
access::Bytes bytes_of_size(std::size_t n) {
  access::Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// A JSON array text of exactly n bytes (n >= 2): ["xxxx"] padded.
std::string json_of_size(std::size_t n) {
  std::string s = "[\"";
  // The 4 covers two brackets and two quotes, so 8191 yields 8187 letters. The subtraction is
  // unsigned, so n has to be at least 4.
  s.append(n - 4, 'a');
  s += "\"]";
  return s;
}

// Builds the text that page.show is expected to print for a delivered byte buffer; an empty body
// gives {"bytes":[]}.
std::string bytes_json(const access::Bytes& b) {
  std::string s = "{\"bytes\":[";
  for (std::size_t i = 0; i < b.size(); ++i) s += (i ? "," : "") + std::to_string(b[i]);
  return s + "]}";
}

// Sets only the command and the identifier header, because these tests hand the request straight
// to fetch_channel_data without a command decision in between.
access::CommandRequest fetch_request(std::string id) {
  access::CommandRequest r;
  r.cmd = std::string(kChannelFetchCommand);
  r.headers.emplace_back(std::string(kChannelIdHeader), std::move(id));
  return r;
}

// The page side of a fetch: what the bridge hands the promise for a fetch result.
std::string page_value_expression(const access::CommandResult& result) {
  if (const auto* b = std::get_if<access::Bytes>(&result.body)) {
    std::string s = "new Uint8Array([";
    for (std::size_t i = 0; i < b->size(); ++i) s += (i ? "," : "") + std::to_string((*b)[i]);
    // Taking .buffer makes the value an ArrayBuffer rather than a typed array view.
    return s + "]).buffer";
  }
  // Quoting turns the JSON text into a string literal for JSON.parse, which keeps a "__proto__"
  // key as an own member instead of setting the prototype.
  return "JSON.parse(" + support::json::quote(std::get<access::JsonText>(result.body).text) + ")";
}

bool same_body(const access::ResultBody& a, const access::ResultBody& b) {
  // Bytes never equal JSON text, and once the alternatives match, the std::get calls below cannot
  // throw.
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<access::Bytes>(&a)) return *x == std::get<access::Bytes>(b);
  return std::get<access::JsonText>(a).text == std::get<access::JsonText>(b).text;
}

struct Case {
  const char* name;
  access::ResultBody body;
  bool queued;
};

// Pairs the last inline size with the first queued one: 1023 and 1024 for raw bytes, 8191 and 8192
// for JSON text. A new queue and page per case keep the counts and identifiers independent.
TEST(CallbackChannel, ThresholdsDecideInlineOrQueued) {
  const Case cases[] = {
      {"raw 0 bytes", access::Bytes{}, false},
      {"raw 1023 bytes", bytes_of_size(1023), false},
      {"raw 1024 bytes", bytes_of_size(1024), true},
      {"raw 2000 bytes", bytes_of_size(2000), true},
      {"json 8191 bytes", access::JsonText{json_of_size(8191)}, false},
      {"json 8192 bytes", access::JsonText{json_of_size(8192)}, true},
      {"json 10000 bytes", access::JsonText{json_of_size(10000)}, true},
      {"json scalar", access::JsonText{"\"it's \\\"quoted\\\"\""}, false},
      {"json with a __proto__ member", access::JsonText{"{\"__proto__\":{\"x\":1}}"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelQueue queue;
    JsPage page;
    const std::string script = callback_channel_script(queue, 77, c.body);
    // The streamed page.run(script) is evaluated only when the assertion fails, so a passing case
    // runs the script once and the counts below hold.
    ASSERT_EQ(page.run(script).rfind("EXCEPTION", 0), std::string::npos) << page.run(script);

    std::string expected_value;
    if (const auto* b = std::get_if<access::Bytes>(&c.body)) {
      expected_value = bytes_json(*b);
    } else {
      // The page parses and prints the expected text itself, so both sides of the later comparison
      // share one output format.
      expected_value = page.show("JSON.parse(" + support::json::quote(std::get<access::JsonText>(c.body).text) + ")");
    }

    if (!c.queued) {
      EXPECT_EQ(queue.size(), 0u);
      EXPECT_EQ(page.run("invokes.length"), "0");
      EXPECT_EQ(page.run("runs.length"), "1");
      EXPECT_EQ(page.run("runs[0].id"), "77");
      EXPECT_EQ(page.show("runs[0].value"), expected_value);
      continue;
    }

    // Queued: nothing delivered yet; the script asked for the body by its identifier.
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(page.run("runs.length"), "0");
    ASSERT_EQ(page.run("invokes.length"), "1");
    EXPECT_EQ(page.run("invokes[0].cmd"), kChannelFetchCommand);
    EXPECT_EQ(page.show("invokes[0].payload"), "null");
    EXPECT_EQ(page.show("invokes[0].options"), "{\"headers\":{\"Shell-Channel-Id\":\"0\"}}");

    const std::string id = page.run("invokes[0].options.headers['Shell-Channel-Id']");
    access::CommandResult fetched = fetch_channel_data(queue, fetch_request(id));
    ASSERT_TRUE(fetched.ok);
    EXPECT_TRUE(same_body(fetched.body, c.body)) << "JSON stays JSON, bytes stay bytes";
    EXPECT_EQ(queue.size(), 0u);

    // Resolves the first recorded invoke by hand; only then may the callback run, which is why
    // runs was still empty above.
    page.run("settleInvoke(0, true, " + page_value_expression(fetched) + ")");
    EXPECT_EQ(page.run("runs.length"), "1");
    EXPECT_EQ(page.run("runs[0].id"), "77");
    EXPECT_EQ(page.show("runs[0].value"), expected_value);

    // A second fetch of the same identifier finds nothing.
    access::CommandResult again = fetch_channel_data(queue, fetch_request(id));
    // The first fetch removed the entry, so the same identifier now fails, with an error body that
    // is itself a quoted JSON string.
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(std::get<access::JsonText>(again.body).text, "\"data not found\"");
  }
}

// 9000 bytes is past the JSON limit, so the script has a pending fetch to reject; the reason must
// reach the console and the callback must not run.
TEST(CallbackChannel, FailedFetchGoesToConsoleError) {
  ChannelQueue queue;
  JsPage page;
  page.run(callback_channel_script(queue, 5, access::JsonText{json_of_size(9000)}));
  page.run("settleInvoke(0, false, 'data not found')");
  EXPECT_EQ(page.run("runs.length"), "0");
  EXPECT_EQ(page.show("errors"), "[\"data not found\"]");
}

TEST(CallbackChannel, QueuedIdentifiersCountFromZero) {
  ChannelQueue queue;
  JsPage page;
  // 4096 raw bytes are queued each time. All three share callback 1 and none is fetched, so the
  // differing identifiers come from the queue and not from the callback.
  for (int i = 0; i < 3; ++i) page.run(callback_channel_script(queue, 1, bytes_of_size(4096)));
  EXPECT_EQ(page.show("invokes.map(function (c) { return c.options.headers['Shell-Channel-Id']; })"),
            "[\"0\",\"1\",\"2\"]");
}

}  // namespace
}  // namespace talvo::bridge
