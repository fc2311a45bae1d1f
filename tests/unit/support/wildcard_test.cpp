/*
 * Runs one table of pattern, text and expected result through wildcard_match, covering stars,
 * question marks, bracket classes and backslash escapes; a pattern must match the whole text, and
 * case matters.
 */
#include "support/wildcard.hpp"

#include <gtest/gtest.h>

namespace talvo::support {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool match;
};

TEST(Wildcard, Table) {
  // A ] straight after [ or [! is a member of the class, and a - at either end stands for itself.
  // Backslash escapes work inside a class too: in [\]] the first ] is a member and the second
  // closes the class.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "anything", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"*-view", "side-view", true},
      {"*-view", "side-view2", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXcYYb", false},
      {"a*b", "ab", true},
      {"**", "x", true},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // no blow-up on backtracking
      {"?", "x", true},
      {"?", "", false},
      {"?", "xy", false},
      {"w?n", "win", true},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[^0-9]", "7", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"win[0-9][0-9]", "win42", true},
      {"win[0-9][0-9]", "win4", false},
      {"[", "[", true},          // unclosed class: literal
      {"[ab", "[ab", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"a\\?", "a?", true},
      {"[\\]]", "]", true},
  };
  // The rows have no name, so a failure prints the pattern and text.
  for (const auto& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << '"' << c.pattern << "\" vs \"" << c.text << '"';
}

}  // namespace
}  // namespace talvo::support
