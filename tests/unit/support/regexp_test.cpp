#include "support/regexp.hpp"

#include "support/short_inputs.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace talvo::support {
namespace {

// On expressions where a backtracking engine has no empty-repetition subtleties, the
// answer and every capture agree with std::regex (ECMAScript) on every short input.
TEST(Regexp, AgreesWithABacktrackingEngine) {
  struct Case {
    const char* source;
    const char* alphabet;
    bool ignore_case;
  } cases[] = {
      {"^(a+?)(a*)b$", "ab", false},
      {"^(.*)(.*)x(.*)$", "xy", false},
      {"^(a|ab)(c|bcd)(d*)$", "abcd", false},
      {"^((?:x|y)z)?(.+)$", "xyz", false},
      {"^([^/]+?)(?:\\/([^/]+?))?$", "a/", false},
      {"^(\\d{2,3})(\\d*)$", "1a", false},
      {"^(?:a{2})+(b?)$", "ab", false},
      {"^(a?){3}$", "ab", false},
      {"^[a-c]+(\\w)\\b(.*)$", "c_ -", false},
      {"^(?:[^a]|\\s)+$", "aA \t", false},
      {"^(A[b-d])*(.?)$", "aBcD", true},
      {"^[^a-b]*(B)$", "aAbB", true},
      {"^(?:\\.|[\\]\\-])+$", ".]-x", false},
      {"^(a*?)(a{1,2}?)(a*)$", "a", false},
  };
  for (const auto& c : cases) {
    auto re = Regexp::compile(c.source, c.ignore_case);
    ASSERT_TRUE(re.ok()) << c.source << ": " << re.error();
    auto flags = std::regex::ECMAScript;
    if (c.ignore_case) flags |= std::regex::icase;
    std::regex reference(c.source, flags);
    for (const auto& input : testing::all_inputs(c.alphabet, 6)) {
      std::smatch m;
      bool expected = std::regex_match(input, m, reference);
      auto got = re->match(input);
      ASSERT_EQ(got.has_value(), expected) << c.source << " on \"" << input << '"';
      EXPECT_EQ(re->matches(input), expected) << c.source << " on \"" << input << '"';
      if (!expected) continue;
      ASSERT_EQ(got->size() + 1, m.size()) << c.source;
      for (std::size_t g = 0; g < got->size(); ++g) {
        ASSERT_EQ((*got)[g].has_value(), m[g + 1].matched) << c.source << " on \"" << input << "\" group " << g;
        if (m[g + 1].matched) {
          EXPECT_EQ(std::string(*(*got)[g]), m[g + 1].str()) << c.source << " on \"" << input << '"';
        }
      }
    }
  }
}

TEST(Regexp, CapturesFollowJavaScript) {
  struct Case {
    const char* source;
    const char* input;
    std::vector<const char*> groups;  // nullptr: the group took no part
  } cases[] = {
      // Each repetition starts with the groups inside it unset.
      {"^(?:(a)|b)+$", "ab", {nullptr}},
      {"^(?:(a)|(b))*$", "ba", {"a", nullptr}},
      {"^(?:(a)|b){2}$", "ab", {nullptr}},
      // A repetition that matched nothing is not taken again.
      {"^(a*)*$", "", {nullptr}},
      {"^(a*)+$", "", {""}},
      {"^(?:a|())*b$", "aab", {nullptr}},
      {"^(a)|b$", "b", {nullptr}},
  };
  for (const auto& c : cases) {
    auto re = Regexp::compile(c.source).value();
    auto got = re.match(c.input);
    ASSERT_TRUE(got.has_value()) << c.source << " on " << c.input;
    ASSERT_EQ(got->size(), c.groups.size()) << c.source;
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
      if (!c.groups[g]) {
        EXPECT_FALSE((*got)[g].has_value()) << c.source << " group " << g;
      } else {
        ASSERT_TRUE((*got)[g].has_value()) << c.source << " group " << g;
        EXPECT_EQ(std::string(*(*got)[g]), c.groups[g]) << c.source;
      }
    }
  }
}

TEST(Regexp, SyntaxOutsideTheLinearBoundIsRefused) {
  const char* refused[] = {
      "(a)\\1",        "(?=a)a",     "(?!a)b",     "(?<=a)b",    "(?<n>a)",     "\\k<n>",
      "\\p{L}",        "\\u00e9",    "\\xC3",      "\\01",       "\\q",         "(a",
      "a)",            "[a",         "[z-a]",      "[\\d-z]",    "*a",          "a**",
      "^*",            "{2}",        "a{3,2}",     "\\",         "(?x)",        "\\c1",
      "a{10001}",      "(?:a{100}){101}",          "a{99999999999999999999}",   "a{1,4294967297}",
  };
  for (const char* source : refused) {
    auto re = Regexp::compile(source);
    EXPECT_FALSE(re.ok()) << source;
    if (!re.ok()) {
      EXPECT_FALSE(re.error().empty());
    }
  }
  // Braces that are no count are literal, as JavaScript reads them without the "u" flag.
  auto brace = Regexp::compile("^a{,2}}$").value();
  EXPECT_TRUE(brace.matches("a{,2}}"));
  EXPECT_TRUE(Regexp::compile("^a{5000}$").ok());
}

TEST(Regexp, EscapesAndClasses) {
  struct Case {
    const char* source;
    std::string input;
    bool matches;
  } cases[] = {
      {"^\\x41\\u0042\\cJ\\0$", std::string("AB\n\0", 4), true},
      {"^[\\b]$", "\b", true},
      {"^\\/\\.\\*\\-$", "/.*-", true},
      {"^[]$", "", false},
      {"^[^]$", "\n", true},
      {"^.$", "\n", false},
      {"^.$", "\r", false},
      {"^\\bab\\B.$", "abc", true},
      {"^a\\b-$", "a-", true},
      {"^a\\Bb$", "ab", true},
      {"^\\W\\D\\S$", "-x-", true},
      {"^\\s+$", " \t\n\v\f\r", true},
  };
  for (const auto& c : cases) {
    auto re = Regexp::compile(c.source);
    ASSERT_TRUE(re.ok()) << c.source << ": " << re.error();
    EXPECT_EQ(re->matches(c.input), c.matches) << c.source;
  }
}

// Expressions that make a backtracking engine take exponential or high polynomial time
// on an input that almost matches come back at once (a hang fails the test by timeout).
TEST(Regexp, NoPathologicalInputs) {
  std::string as(3000, 'a');
  for (const char* source : {"^(a*)*b$", "^(a|a)*b$", "^(?:a+)+b$", "^(a|aa)+$"}) {
    auto re = Regexp::compile(source).value();
    EXPECT_EQ(re.matches(as + "c"), false) << source;
  }
  std::string stars = "^";
  for (int i = 0; i < 60; ++i) stars += "(.*)";
  stars += "x$";
  auto re = Regexp::compile(stars).value();
  EXPECT_FALSE(re.match(std::string(2000, 'y')).has_value());
  auto hit = re.match(std::string(2000, 'y') + "x");
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ((*hit)[0]->size(), 2000u);  // the first greedy group takes everything
  EXPECT_EQ((*hit)[59]->size(), 0u);
}

}  // namespace
}  // namespace talvo::support
