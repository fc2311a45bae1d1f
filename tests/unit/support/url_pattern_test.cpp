#include "support/url_pattern.hpp"

#include "support/short_inputs.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace talvo::support {
namespace {

struct MatchCase {
  const char* pattern;
  std::vector<const char*> matching;
  std::vector<const char*> not_matching;
};

class UrlPatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(UrlPatternMatch, MatchesOnlyWhatItShould) {
  const auto& c = GetParam();
  auto pattern = UrlPattern::create(c.pattern);
  ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
  for (const char* url : c.matching) EXPECT_TRUE(pattern->test(url)) << c.pattern << " should match " << url;
  for (const char* url : c.not_matching) EXPECT_FALSE(pattern->test(url)) << c.pattern << " should not match " << url;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, UrlPatternMatch,
    ::testing::Values(
        // Literal paths; components left out of the string match anything.
        MatchCase{"https://example.com/books",
                  {"https://example.com/books", "https://example.com/books?x=1#top", "https://user:pw@example.com/books"},
                  {"https://example.com/books/", "https://example.com/Books", "http://example.com/books",
                   "https://example.com:8443/books", "https://other.com/books"}},
        MatchCase{"https://example.com/a%20b", {"https://example.com/a b", "https://example.com/a%20b"}, {"https://example.com/a"}},
        // Named groups.
        MatchCase{"https://example.com/books/:id",
                  {"https://example.com/books/123", "https://example.com/books/abc"},
                  {"https://example.com/books/", "https://example.com/books/1/2", "https://example.com/books"}},
        MatchCase{"https://example.com/:a/:b", {"https://example.com/x/y"}, {"https://example.com/x", "https://example.com/x/y/z"}},
        // Wildcards.
        MatchCase{"https://example.com/*",
                  {"https://example.com/", "https://example.com/a/b/c", "https://example.com/?q"},
                  {"https://example.org/"}},
        MatchCase{"https://example.com/static/*.js",
                  {"https://example.com/static/app.js", "https://example.com/static/a/b.js"},
                  {"https://example.com/static/app.css"}},
        // Regexp groups.
        MatchCase{"https://example.com/books/(\\d+)",
                  {"https://example.com/books/123"},
                  {"https://example.com/books/abc", "https://example.com/books/12a"}},
        MatchCase{"https://example.com/:id(\\d+)/:slug([a-z-]+)",
                  {"https://example.com/7/hello-world"},
                  {"https://example.com/x/hello", "https://example.com/7/Hello"}},
        MatchCase{"https://example.com/(a|b)", {"https://example.com/a", "https://example.com/b"}, {"https://example.com/c"}},
        MatchCase{"https://example.com/((?:x|y)z)", {"https://example.com/xz"}, {"https://example.com/x"}},
        // Long digit runs that are neither counts nor back-references are plain text.
        MatchCase{"https://a.test/(\\d{3}1234567890)", {"https://a.test/1231234567890"}, {"https://a.test/123"}},
        MatchCase{"https://a.test/x?(\\\\12345678901)", {"https://a.test/x?\\12345678901"}, {"https://a.test/x?12345678901"}},
        // Groups with modifiers.
        MatchCase{"https://example.com/foo{/bar}?",
                  {"https://example.com/foo", "https://example.com/foo/bar"},
                  {"https://example.com/foo/baz", "https://example.com/foo/"}},
        MatchCase{"https://example.com/x{-:n}+",
                  {"https://example.com/x-1", "https://example.com/x-1-2-3"},
                  {"https://example.com/x"}},
        MatchCase{"https://example.com/x{-:n}*",
                  {"https://example.com/x", "https://example.com/x-1-2"},
                  {"https://example.com/x-"}},
        MatchCase{"https://example.com/:a+",
                  {"https://example.com/x", "https://example.com/x/y/z"},
                  {"https://example.com/"}},
        MatchCase{"https://example.com/:a*",
                  {"https://example.com/x/y"},
                  {"https://example.com/"}},
        MatchCase{"https://example.com/files/:name?",
                  {"https://example.com/files", "https://example.com/files/a"},
                  {"https://example.com/files/a/b"}},
        // The "/" prefix belongs to the optional group: "/" alone does not match.
        MatchCase{"https://example.com/(\\d+)?", {"https://example.com/42"}, {"https://example.com/x", "https://example.com/"}},
        // Escapes make syntax characters literal.
        MatchCase{"https://example.com/\\*", {"https://example.com/*"}, {"https://example.com/x"}},
        MatchCase{"https://example.com/a\\:b", {"https://example.com/a:b"}, {"https://example.com/a"}},
        // Host names.
        MatchCase{"https://*.example.com/",
                  {"https://api.example.com/", "https://a.b.example.com/"},
                  {"https://example.com/", "https://api.example.org/", "https://apiexample.com/"}},
        MatchCase{"https://{*.}?example.com/", {"https://example.com/", "https://www.example.com/"}, {"https://example.net/"}},
        MatchCase{"https://:sub.example.com/", {"https://a.example.com/"}, {"https://a.b.example.com/"}},
        MatchCase{"https://EXAMPLE.com/", {"https://example.com/"}, {}},
        // Non-ASCII host names are compared in their ASCII form, whichever way either is written.
        MatchCase{"https://b\xC3\xBC" "cher.example/*",
                  {"https://xn--bcher-kva.example/a", "https://B\xC3\x9C" "CHER.example/", "https://b%C3%BCcher.example/"},
                  {"https://bucher.example/", "https://xn--bcher-kva.example.com/"}},
        MatchCase{"http://[\\:\\:1]/*", {"http://[::1]/x", "http://[0:0::1]/"}, {"http://127.0.0.1/x"}},
        MatchCase{"https://127.0.0.1:48443/", {"https://127.0.0.1:48443/"}, {"https://127.0.0.1/", "https://localhost:48443/"}},
        // Ports.
        MatchCase{"http://localhost:8080/*",
                  {"http://localhost:8080/", "http://localhost:8080/x"},
                  {"http://localhost:8081/x", "http://localhost/x"}},
        MatchCase{"https://example.com:443/", {"https://example.com/"}, {"https://example.com:8443/"}},
        MatchCase{"http://localhost:(80\\d\\d)/", {"http://localhost:8000/", "http://localhost:8099/"}, {"http://localhost:9000/"}},
        MatchCase{"https://example.com:*/", {"https://example.com/", "https://example.com:1/"}, {}},
        // Protocols.
        MatchCase{"http{s}?://example.com/",
                  {"http://example.com/", "https://example.com/"},
                  {"ftp://example.com/", "wss://example.com/"}},
        MatchCase{"*://example.com/", {"http://example.com/", "wss://example.com/"}, {"https://example.org/"}},
        MatchCase{"(https|wss)://example.com/*", {"wss://example.com/a"}, {"ws://example.com/a"}},
        // Credentials, search and hash.
        MatchCase{"https://alice:*@example.com/",
                  {"https://alice:secret@example.com/", "https://alice@example.com/"},
                  {"https://bob:secret@example.com/"}},
        // Search and hash have no delimiter: a named group takes the rest.
        MatchCase{"https://example.com/search?q=:term",
                  {"https://example.com/search?q=cats", "https://example.com/search?q=cats&page=2"},
                  {"https://example.com/search", "https://example.com/search?q="}},
        MatchCase{"https://example.com/*?*", {"https://example.com/a?b", "https://example.com/a"}, {}},
        MatchCase{"https://example.com/page#:section", {"https://example.com/page#intro"}, {"https://example.com/page"}},
        MatchCase{"https://example.com/page?#", {"https://example.com/page"}, {"https://example.com/page?x", "https://example.com/page#x"}},
        // Non-special schemes: the application scheme and opaque paths.
        MatchCase{"shell://localhost/*",
                  {"shell://localhost/index.html", "shell://localhost/"},
                  {"shell://other/index.html", "https://localhost/index.html"}},
        MatchCase{"data\\:text/plain,*", {"data:text/plain,hello"}, {"data:text/html,hello"}}));

TEST(UrlPattern, ExecReportsGroups) {
  auto pattern = UrlPattern::create("https://:sub.example.com/books/:id(\\d+)/*");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  auto url = parse_url("https://shop.example.com/books/42/chapter/3").value();
  auto result = pattern->exec(url);
  ASSERT_TRUE(result.has_value());
  ASSERT_NE(result->hostname.group("sub"), nullptr);
  EXPECT_EQ(*result->hostname.group("sub"), std::optional<std::string>("shop"));
  EXPECT_EQ(*result->pathname.group("id"), std::optional<std::string>("42"));
  EXPECT_EQ(*result->pathname.group("0"), std::optional<std::string>("chapter/3"));
  EXPECT_EQ(result->pathname.input, "/books/42/chapter/3");
  EXPECT_TRUE(pattern->has_regexp_groups());

  auto optional = UrlPattern::create("https://example.com/files/:name?").value();
  auto none = optional.exec(parse_url("https://example.com/files").value());
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none->pathname.group("name"), std::nullopt);
}

TEST(UrlPattern, GeneratedRegularExpressions) {
  auto p = UrlPattern::create("https://*.example.com/books/:id{-:rev}?").value();
  EXPECT_EQ(p.regexp_source(UrlPattern::Protocol), "^https$");
  EXPECT_EQ(p.regexp_source(UrlPattern::Hostname), "^(.*)\\.example\\.com$");
  EXPECT_EQ(p.regexp_source(UrlPattern::Port), "^$");
  EXPECT_EQ(p.regexp_source(UrlPattern::Pathname), "^\\/books(?:\\/([^\\/]+?))(?:-([^\\/]+?))?$");
  EXPECT_EQ(p.regexp_source(UrlPattern::Search), "^(.*)$");
  EXPECT_FALSE(p.has_regexp_groups());
}

// Repeated wildcards without prefix or suffix are one repeated class instead of the
// nested group; both forms must accept the same texts and capture the same.
TEST(UrlPattern, RepeatedWildcardsWithoutAffixesAreFlat) {
  struct Case {
    const char* pattern;
    UrlPattern::Component component;
    const char* flat;
    const char* nested;
    const char* alphabet;
  } cases[] = {
      {":a*ups://x", UrlPattern::Protocol, "^([\\s\\S]*)ups$", "^((?:[\\s\\S]+?)*)ups$", "ups"},
      {":a+:b://x", UrlPattern::Protocol, "^([\\s\\S]+)([\\s\\S]+?)$", "^((?:[\\s\\S]+?)+)([\\s\\S]+?)$", "ab"},
      {"https://x/x:a*y:b+", UrlPattern::Pathname, "^\\/x([^\\/]*)y([^\\/]+)$",
       "^\\/x((?:[^\\/]+?)*)y((?:[^\\/]+?)+)$", "xy/"},
      {"https://**.com/", UrlPattern::Hostname, "^(.*)\\.com$", "^((?:.*)*)\\.com$", "c.om"},
  };
  for (const auto& c : cases) {
    auto p = UrlPattern::create(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error();
    EXPECT_EQ(p->regexp_source(c.component), c.flat) << c.pattern;
    std::regex flat(c.flat), nested(c.nested);
    for (const auto& input : testing::all_inputs(c.alphabet, 5)) {
      std::smatch a, b;
      bool ma = std::regex_match(input, a, flat), mb = std::regex_match(input, b, nested);
      ASSERT_EQ(ma, mb) << c.pattern << " on \"" << input << '"';
      if (!ma) continue;
      for (std::size_t g = 1; g < a.size(); ++g) EXPECT_EQ(a[g].str(), b[g].str()) << c.pattern << " on " << input;
    }
  }
  // A failing match of a long input comes back at once (the nested form took seconds
  // at 29 characters, doubling with each more).
  auto p = UrlPattern::create(":holhz*ups://x").value();
  EXPECT_FALSE(p.test("https" + std::string(60, 'y') + "://x"));
  EXPECT_TRUE(p.test("httpsups://x"));
}

TEST(UrlPattern, PatternStrings) {
  struct Case {
    const char* input;
    UrlPattern::Component component;
    const char* pattern;
  } cases[] = {
      {"https://example.com/books/:id", UrlPattern::Pathname, "/books/:id"},
      {"https://example.com/books/:id", UrlPattern::Protocol, "https"},
      {"https://example.com/books/:id", UrlPattern::Hostname, "example.com"},
      {"https://example.com/books/:id", UrlPattern::Search, "*"},
      {"https://example.com/books/:id", UrlPattern::Port, ""},
      {"https://EXAMPLE.com:443/", UrlPattern::Hostname, "example.com"},
      {"https://*.example.com/", UrlPattern::Hostname, "*.example.com"},
      {"https://example.com/foo{/bar}?", UrlPattern::Pathname, "/foo{/bar}?"},
      {"https://example.com/:id(\\d+)", UrlPattern::Pathname, "/:id(\\d+)"},
      {"https://example.com/(\\d+)", UrlPattern::Pathname, "/(\\d+)"},
      {"https://example.com/:a+", UrlPattern::Pathname, "/:a+"},
      {"https://example.com/{:a}x", UrlPattern::Pathname, "/{:a}x"},
      {"https://example.com/a b", UrlPattern::Pathname, "/a%20b"},
      {"https://example.com/\\*", UrlPattern::Pathname, "/\\*"},
      {"http{s}?://example.com/", UrlPattern::Protocol, "http{s}?"},
  };
  for (const auto& c : cases) {
    auto p = UrlPattern::create(c.input);
    ASSERT_TRUE(p.ok()) << c.input << ": " << p.error();
    EXPECT_EQ(p->pattern_string(c.component), c.pattern) << c.input;
  }
}

TEST(UrlPattern, RelativePatternsNeedABase) {
  EXPECT_FALSE(UrlPattern::create("/items/:id").ok());
  auto p = UrlPattern::create("/items/:id", "https://example.com/shop/");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_TRUE(p->test("https://example.com/items/9"));
  EXPECT_FALSE(p->test("https://other.example/items/9"));
  auto rel = UrlPattern::create("items/:id", "https://example.com/shop/list");
  ASSERT_TRUE(rel.ok()) << rel.error();
  EXPECT_TRUE(rel->test("https://example.com/shop/items/9"));
  // Syntax characters of the base are literal.
  auto lit = UrlPattern::create("#x", "https://example.com/a*b").value();
  EXPECT_TRUE(lit.test("https://example.com/a*b#x"));
  EXPECT_FALSE(lit.test("https://example.com/aXb#x"));
  // test() can resolve its input against a base too.
  auto any = UrlPattern::create("https://example.com/a/*").value();
  EXPECT_TRUE(any.test("b", "https://example.com/a/"));
}

TEST(UrlPattern, InvalidPatternsAreErrors) {
  const char* invalid[] = {
      "https://example.com/(",             // unclosed regexp group
      "https://example.com/()",            // empty regexp group
      "https://example.com/((\\d+))",      // capturing group inside a group
      "https://example.com/(?x)",          // group starting with '?'
      "https://example.com/:id/:id",       // duplicate name
      "https://example.com/{abc",          // unclosed '{'
      "https://example.com/\\",            // trailing backslash
      "https://example.com/([a-)",         // not a regular expression
      "https://example.com:99999/",        // port out of range
      "https://exa mple.com/",             // bad host
      "ht tp://example.com/",              // bad protocol
      "https://example.com/(caf\xC3\xA9)",  // non-ASCII in a regexp
      // Numbers the regular expression compiler cannot hold.
      "https://a.test/(\\66666666666666666666)",
      "https://a.test/(a{99999999999999999999})",
      "https://a.test/(a{1,99999999999999999999})",
      "https://a.test/(a{4294967297})",  // would wrap to a{1}
  };
  for (const char* p : invalid) {
    auto r = UrlPattern::create(p);
    EXPECT_FALSE(r.ok()) << p;
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

TEST(UrlPattern, IgnoreCaseCoversPathnameSearchAndHashOnly) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches_ignoring_case;
  } cases[] = {
      {"https://example.com/Docs/*", "https://example.com/docs/a", true},
      {"https://example.com/x?Q=:v", "https://example.com/x?q=1", true},
      {"https://example.com/*#Top", "https://example.com/x#top", true},
      // The components before the pathname keep comparing case-sensitively.
      {"(HTTPS)://example.com/*", "https://example.com/x", false},
      {"https://Alice@example.com/*", "https://alice@example.com/x", false},
      {"https://:pw(Secret)@example.com/*", "https://alice:secret@example.com/x", false},
      {"foo://Host/x", "foo://host/x", false},
      {"foo://(Host)/x", "foo://host/x", false},
  };
  for (const auto& c : cases) {
    auto folded = UrlPattern::create(c.pattern, std::nullopt, UrlPatternOptions{true});
    ASSERT_TRUE(folded.ok()) << c.pattern << ": " << folded.error();
    EXPECT_EQ(folded->test(c.url), c.matches_ignoring_case) << c.pattern << " vs " << c.url;
    EXPECT_FALSE(UrlPattern::create(c.pattern).value().test(c.url)) << c.pattern << " vs " << c.url;
  }
}

TEST(UrlPattern, OverlongComponentIsUndecidedNotAMatch) {
  auto p = UrlPattern::create("https://example.com/*").value();
  std::string url = "https://example.com/?" + std::string(UrlPattern::kMaxComponentLength + 1, 'q');
  auto parsed = parse_url(url).value();
  EXPECT_EQ(p.match(parsed), PatternMatch::Undecided);
  EXPECT_FALSE(p.test(parsed));
  EXPECT_FALSE(p.exec(parsed).has_value());
  std::string fits = "https://example.com/?" + std::string(UrlPattern::kMaxComponentLength, 'q');
  EXPECT_EQ(p.match(parse_url(fits).value()), PatternMatch::Yes);
}

}  // namespace
}  // namespace talvo::support
