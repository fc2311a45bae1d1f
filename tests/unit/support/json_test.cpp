/*
 * Exercises the JSON code from text to values and back: parse builds a value or an error with its
 * place, serialize and quote write text, and outline finds top-level members without building
 * values. Many cases feed one function's result to another, so that they must agree on escapes,
 * repeated keys and limits. The decimal comma test changes the process's locale and puts it back
 * at its end.
 */
#include "support/json.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::support::json {
namespace {

// The texts are already in the form serialize writes, so input and output must be equal byte for
// byte. This pins that members keep their order ("b" before "a") and that integers stay exact at
// both ends, from -2^63 to 2^64 - 1, where a double would round.
TEST(Json, CompactTextsRoundTrip) {
  for (const char* text : {
           "null", "true", "false", "0", "-1", "42", "9223372036854775807", "-9223372036854775808",
           "18446744073709551615", "0.1", "-2.5", "1e+21", "5e-324", "1.7976931348623157e+308", "\"\"",
           "\"a\\\"b\\\\c\\n\\t\\u0001\"", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "[]", "{}", "[1,[2,[3]],{}]",
           "{\"b\":1,\"a\":{\"c\":[null,true]}}", "\"\xE2\x80\xA8\""}) {
    auto v = parse(text);
    ASSERT_TRUE(v) << text << ": " << v.error();
    EXPECT_EQ(serialize(*v), text);
  }
}

TEST(Json, WhitespaceEscapesAndNumbersNormalise) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" \t\r\n[ 1 , 2 ]\n", "[1,2]"},
      {"\"\\/\\b\\f\\r\"", "\"/\\b\\f\\r\""},
      {"\"\\u00e9\\uD83D\\uDE00\"", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"-0", "0"},
      {"-0.0", "0"},
      {"1E2", "100"},
      {"1.50", "1.5"},
      {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},  // the last value wins, in the first place
      // Surrogates without their partner, as JSON.stringify writes them, become U+FFFD.
      {"\"\\uDC00\"", "\"\xEF\xBF\xBD\""},
      {"\"a\\uD800b\"", "\"a\xEF\xBF\xBD" "b\""},
      {"\"\\uD800\\u0041\"", "\"\xEF\xBF\xBD" "A\""},
      {"\"\\uD800\\uD800\\uDC00\"", "\"\xEF\xBF\xBD\xF0\x90\x80\x80\""},
      {"1e-400", "0"},  // too small reads as zero, as JSON.parse does
  };
  for (const auto& c : cases) {
    auto v = parse(c.in);
    ASSERT_TRUE(v) << c.in << ": " << v.error();
    EXPECT_EQ(serialize(*v), c.out) << c.in;
  }
}

// GTK sets LC_NUMERIC from the user's locale; JSON's decimal point stays a full stop.
TEST(Json, NumbersReadTheSameUnderADecimalCommaLocale) {
  // The name is copied because a later setlocale call may overwrite the string it returned.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale (locales-all)";
  // The checks from here on are EXPECT and not ASSERT, so a failure still reaches the line that
  // restores the locale for the tests that follow in this process.
  for (const char* text : {"1.5e-400", "-2.5e-999", "0.1", "1.7976931348623157e+308"}) {
    auto v = parse(text);
    EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error());
  }
  auto tiny = parse("1.5e-400");
  EXPECT_TRUE(tiny && serialize(*tiny) == "0");
  // Too large is an error, although too small quietly reads as zero.
  EXPECT_FALSE(parse("1.5e400"));
  std::setlocale(LC_NUMERIC, before.c_str());
}

// Lines and columns count from one. Input that ends too soon is reported one past its last
// character: "[1" has two characters and fails at column 3. A number out of range is reported
// where it starts, so "1e400" fails at column 1.
TEST(Json, ParseErrorsEndWithLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "unexpected end of input while parsing a value at line 1 column 1"},
      {"not json", "expected value at line 1 column 1"},
      {"[1,]", "expected value at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1\n,\n  \"b\":}", "expected value at line 3 column 7"},
      {"\"\xC3\xA9\xC3\xA9\" x", "trailing characters at line 1 column 6"},  // columns count characters
      {"\"abc", "unexpected end of input while parsing a string at line 1 column 5"},
      {"\"a\nb\"", "control character in string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\xFF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"01", "trailing characters at line 1 column 2"},
      {"1.", "invalid number at line 1 column 3"},
      {"-", "unexpected end of input while parsing a number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 1"},
      {"tru", "unexpected end of input while parsing a value at line 1 column 4"},
      {"[1", "unexpected end of input while parsing a list at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error(), c.error) << c.text;
  }
}

TEST(Json, EveryKindOfByteIsFoundWhereverItFallsInAString) {
  // Strings are scanned eight bytes at a time: each kind of byte that ends a plain run, at
  // every offset across two words, with plain bytes before and after it.
  struct Kind {
    std::string_view byte;    // what stands at the offset
    std::string_view value;   // what it decodes to, or empty for a fault
    std::string_view fault;   // the fault's text, without its place
  } kinds[] = {
      {"\\n", "\n", ""},
      {"\\\"", "\"", ""},
      {"\xC3\xA9", "\xC3\xA9", ""},
      {"\x01", "", "control character in string"},
      {"\x1F", "", "control character in string"},
      {"\xFF", "", "invalid UTF-8 in string"},
  };
  for (const auto& kind : kinds) {
    // Offsets 0 to 16 cover every position in two eight-byte words and the first of a third.
    for (std::size_t at = 0; at < 17; ++at) {
      // The tail is 18 to 20 bytes long, so more than two words of plain bytes follow the tested
      // one.
      const std::string before(at, 'a'), after(20 - at % 3, ' ' + 1);  // '!' is plain too
      const std::string text = "\"" + before + std::string(kind.byte) + after + "\"";
      auto v = parse(text);
      if (kind.fault.empty()) {
        ASSERT_TRUE(v) << v.error() << " at " << at;
        EXPECT_EQ(v->as_string(), before + std::string(kind.value) + after) << at;
      } else {
        ASSERT_FALSE(v) << at;
        // The opening quote is column 1 and the offset counts from zero, so a fault after three
        // letters is at column 3 + 2 = 5.
        EXPECT_EQ(v.error(), std::string(kind.fault) + " at line 1 column " + std::to_string(at + 2)) << at;
      }
    }
  }
  // A quote at every offset ends the string there.
  for (std::size_t at = 0; at < 17; ++at) {
    // The second string shows that scanning stopped at the right quote and started again properly:
    // reading on would swallow the comma and the c's.
    auto v = parse("[\"" + std::string(at, 'b') + "\",\"" + std::string(17, 'c') + "\"]");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->as_array()[0].as_string(), std::string(at, 'b'));
    EXPECT_EQ(v->as_array()[1].as_string(), std::string(17, 'c'));
  }
}

// 128 levels are allowed. The 129th bracket is the one refused, hence column 129, and objects
// count towards the limit as arrays do.
TEST(Json, NestingIsBounded) {
  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse(ok));
  std::string deep = std::string(129, '[') + std::string(129, ']');
  auto v = parse(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "nesting too deep at line 1 column 129");
  std::string deep_objects;
  for (int i = 0; i < 200; ++i) deep_objects += "{\"a\":";
  EXPECT_FALSE(parse(deep_objects + "1" + std::string(200, '}')));
}

// What counts is the number's value, not its spelling: "1.0" and "1e2" are whole numbers and pass,
// "0.5" and the string "1" do not. 18446744073709551615 must be refused and not cut down to its
// low 32 bits.
TEST(Json, UnsignedThirtyTwoBitEdges) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t value;
  } cases[] = {
      {"0", true, 0},           {"4294967295", true, 4294967295u}, {"4294967296", false, 0},
      {"-1", false, 0},         {"1.0", true, 1},                  {"1e2", true, 100},
      {"4294967295.0", true, 4294967295u}, {"4294967295.5", false, 0}, {"0.5", false, 0},
      {"-0.0", true, 0},        {"\"1\"", false, 0},               {"true", false, 0},
      {"18446744073709551615", false, 0}, {"null", false, 0},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    // 77 is none of the expected values, so a call that reports success without writing out fails
    // the check below.
    std::uint32_t out = 77;
    EXPECT_EQ(v->get_u32(out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
}

TEST(Json, QuoteEscapesEverythingJsonRequires) {
  // The length is given as 8 bytes. 0x7F comes out unescaped, since JSON requires escapes only for
  // the quote, the backslash and bytes below 0x20.
  EXPECT_EQ(quote(std::string("a\"b\\c\x01\x1F\x7F", 8)), "\"a\\\"b\\\\c\\u0001\\u001f\x7F\"");
  EXPECT_EQ(quote(std::string_view("\0", 1)), "\"\\u0000\"");
  // What quote writes, parse reads back unchanged.
  std::string all;
  // NUL has its own check above, and bytes from 128 up are not valid UTF-8 on their own.
  for (int c = 1; c < 128; ++c) all += static_cast<char>(c);
  auto v = parse(quote(all));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string(), all);
}

TEST(Json, MemberLookupAndNonFiniteNumbers) {
  auto v = parse("{\"a\":1,\"b\":{\"c\":\"d\"}}");
  ASSERT_TRUE(v);
  // This must be an ASSERT, because the next line follows the pointer.
  ASSERT_NE(v->find("b"), nullptr);
  EXPECT_EQ(v->find("b")->find("c")->as_string(), "d");
  EXPECT_EQ(v->find("z"), nullptr);
  // Looking up a member of something that is not an object gives nullptr, the same as a missing
  // member.
  EXPECT_EQ(Value(1).find("a"), nullptr);
  // JSON has no way to write infinity or NaN, so both come out as null.
  EXPECT_EQ(serialize(Value(Array{Value(1.0 / 0.0), Value(0.0 / 0.0)})), "[null,null]");
}

}  // namespace
}  // namespace talvo::support::json

namespace talvo::support::json {
namespace {

// A page controls command bodies; an object with many members must not make parsing
// quadratic, and repeated keys must still keep the last value in the first place.
TEST(Json, LargeObjectsWithRepeatedKeys) {
  std::string text = "{";
  constexpr int kMembers = 200000;
  for (int i = 0; i < kMembers; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // These two keys repeat earlier ones, so they replace values at places 7 and 100000 and the size
  // stays at kMembers.
  text += "\"k7\":\"last\",\"k100000\":true}";
  auto v = parse(text);
  ASSERT_TRUE(v) << v.error();
  const Object& o = v->as_object();
  ASSERT_EQ(o.size(), static_cast<std::size_t>(kMembers));
  EXPECT_EQ(o[7].first, "k7");
  EXPECT_EQ(o[7].second, Value("last"));
  EXPECT_EQ(o[100000].second, Value(true));
  EXPECT_EQ(o[kMembers - 1].second, Value(kMembers - 1));
}

}  // namespace
}  // namespace talvo::support::json

namespace talvo::support::json {
namespace {

// The outline takes the parser's own steps without building values: a text passes or fails
// the same way, with the same message, in both.
TEST(Json, OutlineJudgesEveryTextAsParseDoes) {
  // An object around 128 brackets is 129 levels deep and must fail, while the 128 brackets alone
  // pass. This shows that outline counts the outer object as parse does.
  std::vector<std::string> texts = {
      "null", "[1,[2,[3]],{}]", "{\"b\":1,\"a\":{\"c\":[null,true]}}", " {\"a\" : \"\\u00e9\\uD83D\\uDE00\" } ",
      "\"\\uD800\\u0041\"", "-0.0", "1e-400", "18446744073709551615", "123456789012345678901234567890",
      "", "not json", "[1,]", "{\"a\" 1}", "{1:2}", "{\"a\":1\n,\n  \"b\":}", "\"\xC3\xA9\xC3\xA9\" x",
      "\"abc", "\"a\nb\"", "\"\\u12G4\"", "\"\xFF\"", "{\"\xFF\":1}", "{\"a\":\"\xE0\x80\"}", "01", "1.", "-",
      "1e400", "-1e400", "[1e400]", "{\"a\":1e400}", "tru", "[1", "{\"a\":1", "{\"a\":1} {", "\xEF\xBB\xBF{}",
      std::string(129, '[') + std::string(129, ']'), std::string(128, '[') + std::string(128, ']'),
      "{\"x\":" + std::string(128, '[') + std::string(128, ']') + "}",
  };
  for (const auto& text : texts) {
    auto parsed = parse(text);
    // Some of the texts have members with these names, so the comparison also covers values that
    // outline has to pick out and not just skip.
    std::string_view names[] = {"a", "x"};
    auto outlined = outline(text, names);
    // Success is compared first, since error() is read only when both have failed.
    ASSERT_EQ(static_cast<bool>(outlined), static_cast<bool>(parsed)) << text;
    if (!parsed) {
      EXPECT_EQ(outlined.error(), parsed.error()) << text;
    } else {
      EXPECT_EQ(outlined->is_object, parsed->is_object()) << text;
    }
  }
}

TEST(Json, OutlineFindsTopLevelMembersAsParseKeepsThem) {
  const std::string text =
      R"({"key":"first","nested":{"key":"inner"},"b" : [1, 2] ,"k\u0065y":"last",)"
      R"("keyy":1,"ke":2,"key-long-name-that-goes-on":3,"n":null})";
  std::string_view names[] = {"key", "b", "missing", "nested", "n"};
  auto o = outline(text, names);
  ASSERT_TRUE(o) << o.error();
  EXPECT_TRUE(o->is_object);
  // There is one slot for each name asked for, in the order of names, whether or not the member
  // exists.
  ASSERT_EQ(o->members.size(), 5u);
  // The last "key" (written with an escape) is the one parse() keeps, and the one found.
  EXPECT_EQ(o->members[0], std::optional<std::string_view>(R"("last")"));
  EXPECT_EQ(parse(text)->find("key")->as_string(), "last");
  // The slot holds the value's source text: spaces inside it stay, the one after it does not
  // belong.
  EXPECT_EQ(o->members[1], std::optional<std::string_view>("[1, 2]"));
  // nullopt means absent; a member that is null gives the text "null" instead, as the last slot
  // shows.
  EXPECT_EQ(o->members[2], std::nullopt);
  EXPECT_EQ(o->members[3], std::optional<std::string_view>(R"({"key":"inner"})"));
  EXPECT_EQ(o->members[4], std::optional<std::string_view>("null"));

  // A valid text that is not an object is no error: is_object is false and every slot stays empty,
  // even for a "key" inside an array.
  for (const char* other : {"[{\"key\":1}]", "\"key\"", "{}"}) {
    auto none = outline(other, names);
    ASSERT_TRUE(none) << other;
    EXPECT_EQ(none->is_object, other[0] == '{') << other;
    for (const auto& m : none->members) EXPECT_EQ(m, std::nullopt) << other;
  }
}

}  // namespace
}  // namespace talvo::support::json
