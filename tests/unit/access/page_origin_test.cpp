/*
 * Checks how a page URL is judged local or remote. Each test builds a rule set, from the shipped
 * rules or from a configuration record, and passes it with a parsed URL to classify_page_origin.
 * The registry of extra schemes is tied to the rules by pointer, so it must outlive them.
 */
#include "access/page_origin.hpp"

#include <gtest/gtest.h>

#include "context/app_context.hpp"

namespace talvo::access {
namespace {

// Takes the parsed value without a check, so a literal passed here has to be a valid URL.
support::Url url(const char* text) { return support::parse_url(text).value(); }

TEST(PageOrigin, ShippedRules) {
  CustomSchemeRegistry extra;
  auto rules = shipped_origin_rules(&extra);
  struct Case {
    const char* page;
    bool local;
  } cases[] = {
      {"shell://localhost/index.html", true},
      {"shell://localhost", true},
      {"shell://localhost/a/b?c#d", true},
      {"shell://localhost:8080/", true},  // test 1 looks at scheme and host only
      {"shell://other/index.html", false},
      {"shell://LOCALHOST/", false},  // opaque hosts keep their case
      {"shell:localhost", false},
      {"https://wallet.talvo.app/", false},
      {"https://127.0.0.1:48443/", false},
      {"https://localhost/", false},
      {"http://localhost/", false},
      {"ipc://localhost/x", false},
      {"file:///index.html", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) {
    auto origin = classify_page_origin(url(c.page), rules);
    EXPECT_EQ(origin.is_local(), c.local) << c.page;
    EXPECT_EQ(origin.url.href(), url(c.page).href()) << "the page URL travels with the origin";
  }
}

TEST(PageOrigin, ContentBaseAndExtraSchemes) {
  CustomSchemeRegistry extra;
  OriginRules rules = shipped_origin_rules(&extra);
  // Scheme, host and port of the base must all match, while the path is free: /app/x on port 1430
  // passes, port 1431 or https does not.
  rules.content_base = url("http://localhost:1430/");
  EXPECT_TRUE(classify_page_origin(url("http://localhost:1430/app/x"), rules).is_local());
  EXPECT_FALSE(classify_page_origin(url("http://localhost:1431/"), rules).is_local());
  EXPECT_FALSE(classify_page_origin(url("https://localhost:1430/"), rules).is_local());
  EXPECT_TRUE(classify_page_origin(url("shell://localhost/"), rules).is_local());

  EXPECT_FALSE(classify_page_origin(url("myapp://anything/"), rules).is_local());
  // The rules are not rebuilt after this call, so the same URL turns local only because
  // classification reads the registry each time. The myapp2 line shows that a scheme must match
  // whole, not by prefix.
  extra.add("myapp");
  EXPECT_TRUE(classify_page_origin(url("myapp://anything/"), rules).is_local());
  EXPECT_FALSE(classify_page_origin(url("myapp2://anything/"), rules).is_local());

  // A null registry is accepted and adds no schemes, so myapp stays remote here although extra
  // still holds it.
  OriginRules without_registry = shipped_origin_rules(nullptr);
  EXPECT_FALSE(classify_page_origin(url("myapp://anything/"), without_registry).is_local());
}

TEST(PageOrigin, RulesFromTheShippedConfiguration) {
  context::ConfigRecord config;  // no frontend address: the content base is the application scheme
  auto rules = origin_rules_for(config, nullptr);
  EXPECT_EQ(rules.content_base.href(), "shell://localhost");
  EXPECT_TRUE(classify_page_origin(url("shell://localhost/index.html"), rules).is_local());
  EXPECT_FALSE(classify_page_origin(url("https://wallet.talvo.app/"), rules).is_local());
}

}  // namespace
}  // namespace talvo::access
