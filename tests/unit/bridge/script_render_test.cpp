/*
 * Checks how values get into script templates: the quoting of JSON text inside JSON.parse('...'),
 * then the filling of placeholders, then the behaviour of the finished script in a real JavaScript
 * engine. The first two tests compare text exactly; the later ones run the rendered script and
 * read back `got`, with `__ran` as a tripwire that flips if data is executed as code.
 */
#include "bridge/scripts/script_render.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bridge_jsc.hpp"

namespace talvo::bridge {
namespace {

namespace json = support::json;

TEST(ScriptRender, JsonParseFormEscapesBackslashesAndApostrophes) {
  struct Case {
    const char* json;
    const char* form;
  } cases[] = {
      {R"("plain")", R"(JSON.parse('"plain"'))"},
      {R"("it's")", R"(JSON.parse('"it\'s"'))"},
      {R"("a\\b")", R"(JSON.parse('"a\\\\b"'))"},
      {R"("q\"'\\'")", R"(JSON.parse('"q\\"\'\\\\\'"'))"},
      {"{}", "JSON.parse('{}')"},
      // At the ends, side by side, and one far into a long text.
      {R"('x\)", R"(JSON.parse('\'x\\'))"},
      {R"(\''\)", R"(JSON.parse('\\\'\'\\'))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_parse_form(c.json), c.form) << c.json;
    // The 14 is the wrapper: 12 characters for JSON.parse(' and 2 for '). What remains is one
    // added backslash per escaped character, so "a\\b" with its two backslashes must report 2.
    EXPECT_EQ(json_parse_form_escapes(c.json), std::string_view(c.form).size() - std::string_view(c.json).size() - 14)
        << c.json;
  }
  // Only two characters among 200002 need escaping, one mid-text and one at the very end, so a
  // scan that skips long plain runs must still find both.
  const std::string lone = std::string(100000, 'j') + "'" + std::string(100000, 'k') + "\\";
  const std::string form = json_parse_form(lone);
  EXPECT_EQ(form, "JSON.parse('" + std::string(100000, 'j') + "\\'" + std::string(100000, 'k') + "\\\\')");
  EXPECT_EQ(json_parse_form_escapes(lone), 2u);
}

TEST(ScriptRender, EveryOccurrenceIsReplacedAndRawTextStaysVerbatim) {
  // A Raw value goes in without JSON.parse or escaping, and a marker with no matching placeholder
  // is left as it stands.
  std::string out = render_script("a=__TEMPLATE_v__; b=__TEMPLATE_v__; f=__TEMPLATE_raw__; __TEMPLATE_other__",
                                  {{"v", json::Value("x")}, {"raw", Raw{"function () { return '\\\\'; }"}}});
  EXPECT_EQ(out,
            "a=JSON.parse('\"x\"'); b=JSON.parse('\"x\"'); f=function () { return '\\\\'; }; __TEMPLATE_other__");
}

TEST(ScriptRender, RenderedValuesArriveIntactAndCannotRunAsScript) {
  const std::string hostile[] = {
      "'); __ran = true; ('",
      "\\'); __ran = true; //",
      "\"); __ran = true; (\"",
      "</script><script>__ran = true</script>",
      "line\nbreak\u2028sep",
  };
  for (const auto& text : hostile) {
    testing::Jsc js;
    js.run("var __ran = false;");
    std::string script = render_script("var got = __TEMPLATE_v__;", {{"v", json::Value(text)}});
    // The rendered statement ends in a semicolon, so the appended `got` becomes the completion
    // value that run() returns.
    EXPECT_EQ(js.run(script + " got"), text);
    EXPECT_EQ(js.run("__ran"), "false") << text;
  }
  // Objects keep their shape.
  testing::Jsc js;
  js.run(render_script("var o = __TEMPLATE_o__;",
                       {{"o", json::Value(json::Object{{"k", json::Value("v'\\")}, {"n", json::Value(1)}})}}));
  EXPECT_EQ(js.run("JSON.stringify(o)"), R"({"k":"v'\\","n":1})");
}

// Placeholders are filled in one pass over the template: a value that contains another
// placeholder's marker stays data, whatever order the placeholders come in.
TEST(ScriptRender, TextPutInIsNeverScannedAgain) {
  // With `a` listed first, replacing one placeholder after another would also rewrite the marker
  // inside its value, and `got` would read `__ran = true`. Swapping the list shows that the order
  // has no influence.
  for (bool value_first : {true, false}) {
    std::vector<Placeholder> ps{{"a", json::Value("__TEMPLATE_b__")}, {"b", Raw{"__ran = true"}}};
    if (!value_first) std::swap(ps[0], ps[1]);
    testing::Jsc js;
    js.run("var __ran = false;");
    std::string script = render_script("var got = __TEMPLATE_a__; var b = 1; /* __TEMPLATE_b__ */", ps);
    EXPECT_EQ(js.run(script + " got"), "__TEMPLATE_b__");
    EXPECT_EQ(js.run("__ran"), "false");
  }
}

}  // namespace
}  // namespace talvo::bridge
