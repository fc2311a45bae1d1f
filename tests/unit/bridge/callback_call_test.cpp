#include "bridge/command/callback_call.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_jsc.hpp"
#include "support/json.hpp"

namespace talvo::bridge {
namespace {

using testing::Jsc;

// A page with just enough bridge to see what a callback call hands over.
void install_recorder(Jsc& js) {
  js.run(R"js(
    var __received = [];
    window.__SHELL_INTERNALS__ = { runCallback(id, value) { __received.push([id, value]); } };
    var __ran = false;
  )js");
}

// A JSON array text of exactly n bytes: ["xxx...x"].
std::string array_of_length(std::size_t n) { return "[\"" + std::string(n - 4, 'x') + "\"]"; }

TEST(CallbackCall, ObjectsAndArraysPastTheThresholdUseTheJsonParseForm) {
  struct Case {
    std::string json;
    bool parse_form;
  } cases[] = {
      {array_of_length(10240), false},
      {array_of_length(10241), true},
      {"{\"a\":\"" + std::string(10240, 'y') + "\"}", true},
      {"\"" + std::string(20000, 's') + "\"", false},  // a long string is not an object or array
      {"[1,2,3]", false},
      {"42", false},
  };
  for (const auto& c : cases) {
    std::string call = callback_call(7, c.json);
    EXPECT_EQ(call.rfind("window.__SHELL_INTERNALS__.runCallback(7, ", 0), 0u);
    EXPECT_EQ(call.find("JSON.parse('") != std::string::npos, c.parse_form) << c.json.size();
    // Either way the page receives exactly the value of the JSON text.
    Jsc js;
    install_recorder(js);
    js.run(call);
    EXPECT_EQ(js.run("JSON.stringify(__received[0][1])"), c.json) << c.json.size();
    EXPECT_EQ(js.run("__received[0][0]"), "7");
  }
}

TEST(CallbackCall, TheLengthBoundKeepsHugeTextsUnchanged) {
  EXPECT_TRUE(prefers_json_parse_form('[', 10241, 10255));
  EXPECT_FALSE(prefers_json_parse_form('[', 10240, 10254));
  EXPECT_TRUE(prefers_json_parse_form('{', 1073741000, kJsonParseFormBound - 1));
  EXPECT_FALSE(prefers_json_parse_form('{', 1073741000, kJsonParseFormBound));
  EXPECT_FALSE(prefers_json_parse_form('"', 20000, 20014));
  EXPECT_EQ(json_parse_form_length(R"(["a'b\\c"])"), 11u + 2u + 14u);
}

TEST(CallbackCall, AReplyCannotRunAsScript) {
  // Texts crafted to leave the value and run code, in every form a reply can take.
  const std::string attacks[] = {
      R"(["x'); __ran = true; ('"])",
      R"("\"); __ran = true; (\"")",
      "[\"" + std::string(10300, 'p') + "'); __ran = true; ('\"]",
      "[\"" + std::string(10300, 'p') + "\\\\'); __ran = true; //\"]",
      "1); __ran = true; (1",           // not JSON at all
      "{}); __ran = true; ({",          // not JSON, starts like an object
      "[0]\n); __ran = true; //",       // not JSON, with a line break
      "[\"\xE2\x80\xA8'); __ran = true; ('\"]",
      // Long enough for the JSON.parse form, which such texts take without being parsed here.
      "[" + std::string(10300, '1') + "]); __ran = true; //",
      "{\"a\":\"" + std::string(10300, 'q') + "\"}'); __ran = true; ('",
  };
  for (const auto& reply : attacks) {
    Jsc js;
    install_recorder(js);
    js.run(callback_call(1, reply));
    EXPECT_EQ(js.run("__ran"), "false") << reply.substr(0, 60);
  }
}

TEST(CallbackCall, ErrorTextsArriveAsTheirOwnString) {
  const std::string text = "Command x'); alert(1); (' not allowed by ACL\n\\ \"quoted\"";
  Jsc js;
  install_recorder(js);
  js.run(callback_call(9, support::json::quote(text)));
  EXPECT_EQ(js.run("__received[0][1]"), text);
}

TEST(CallbackCall, ProtoMembersStayMembers) {
  Jsc js;
  install_recorder(js);
  js.run(callback_call(3, R"({"__proto__":{"polluted":1},"b":[{"\u005f_proto__":2}]})"));
  EXPECT_EQ(js.run("Object.keys(__received[0][1]).join()"), "__proto__,b");
  EXPECT_EQ(js.run("__received[0][1].polluted === undefined && Object.keys(__received[0][1].b[0]).join()"),
            "__proto__");
}

TEST(CallbackCall, LongJsonWithLineBreaksStillParses) {
  std::string pretty = "[\n" + std::string(10300, ' ') + "\"v\"\r\n]";
  Jsc js;
  install_recorder(js);
  js.run(callback_call(5, pretty));
  EXPECT_EQ(js.run("JSON.stringify(__received[0][1])"), "[\"v\"]");
}

TEST(CallbackCall, BytesBecomeTheirNumbers) {
  std::vector<std::uint8_t> every(256);
  for (int b = 0; b < 256; ++b) every[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  std::string expected = "[";
  for (int b = 0; b < 256; ++b) expected += (b ? "," : "") + std::to_string(b);
  expected += "]";
  EXPECT_EQ(bytes_json_array(every), expected);
  EXPECT_EQ(bytes_json_array({}), "[]");
  EXPECT_EQ(bytes_json_array({7}), "[7]");
}

TEST(CallbackCall, ConsoleErrorShowsTheMessageAsText) {
  Jsc js;
  js.run(console_error_call("expected value at line 1 column 1'); __ran = true; ('"));
  EXPECT_EQ(js.run("__logged[0].join('|')"), "error|expected value at line 1 column 1'); __ran = true; ('");
}

}  // namespace
}  // namespace talvo::bridge
