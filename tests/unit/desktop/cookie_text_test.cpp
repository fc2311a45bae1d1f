/*
 * Feeds the cookie text parser a stored fixture and hand-written lines, with a fixed current time
 * so that expiry does not depend on the clock. A line holds tab-separated fields: domain,
 * subdomains flag, path, secure flag, expiry, name, value and an optional SameSite; a #HttpOnly_
 * prefix on the domain marks an HTTP-only cookie. Valid lines become TextCookie values in file
 * order, and a malformed or expired line is dropped without affecting its neighbours.
 */
#include "desktop/cookie_text.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace talvo::desktop {
namespace {

// The expiry 1700000000 used below lies before this time and 1800000000 equals it; both count as
// expired. k2100 lies after it.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t k2100 = 4'102'444'800;

std::string read_fixture() {
  std::ifstream in(std::string(TALVO_TEST_DATA_DIR) + "/cookie_text/cookies", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expiry comes before the flags in TextCookie but last here, so that it can default to k2100.
TextCookie cookie(std::string domain, std::string path, std::string name, std::string value, bool secure,
                  bool http_only, CookieSameSite same_site, std::int64_t expires = k2100) {
  return TextCookie{std::move(domain), std::move(path), std::move(name), std::move(value), expires, secure, http_only, same_site};
}

// The file as the program wrote it before cookies moved to the engine's database.
TEST(CookieText, TheFileTheProgramWroteReadsBackWhole) {
  const std::vector<TextCookie> expected = {
      cookie("127.0.0.1", "/", "draft", "a%20b", false, false, CookieSameSite::None),
      cookie("127.0.0.1", "/", "login", "ZmFrZS1sb2dpbi10b2tlbg", true, true, CookieSameSite::Strict),
      cookie("127.0.0.1", "/", "theme", "dark", false, false, CookieSameSite::Lax),
      cookie("127.0.0.1", "/", "tracker", "t1", true, false, CookieSameSite::None),
      cookie("127.0.0.1", "/account", "step", "2", false, false, CookieSameSite::None),
      cookie(".wallet.localhost", "/", "wide", "everywhere", false, false, CookieSameSite::None),
      cookie("app.wallet.localhost", "/", "hostonly", "1", true, true, CookieSameSite::Lax),
  };
  const auto cookies = parse_cookie_text(read_fixture(), kNow);
  EXPECT_EQ(cookies, expected);
  // The leading dot decides: .wallet.localhost also covers subdomains, app.wallet.localhost only
  // that one host.
  EXPECT_FALSE(cookies[5].host_only());
  EXPECT_TRUE(cookies[6].host_only());
}

TEST(CookieText, ALineThatIsNotACookieCostsOnlyItself) {
  const std::string good = "a.example\tFALSE\t/\tFALSE\t4102444800\tkept\tv\tLax";
  // Apart from the comment and the blank line, each entry is a valid record with a single defect.
  // Seven fields are enough because SameSite may be left out. The subdomains flag and the leading
  // dot must agree, and both ways of disagreeing are listed.
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"# a comment", "comment"},
      {"", "blank"},
      {"a.example\tFALSE\t/\tFALSE\t4102444800\tname", "six fields"},
      {"a.example\tFALSE\t/\tFALSE\t4102444800\tn\tv\tLax\textra", "nine fields"},
      {"a.example\tYES\t/\tFALSE\t4102444800\tn\tv", "subdomains flag"},
      {"a.example\tFALSE\t/\tyes\t4102444800\tn\tv", "secure flag"},
      {"a.example\tTRUE\t/\tFALSE\t4102444800\tn\tv", "flag says domain, no dot"},
      {".a.example\tFALSE\t/\tFALSE\t4102444800\tn\tv", "dot, flag says host"},
      {"a.example\tFALSE\t/\tFALSE\t41024x\tn\tv", "expiry"},
      {"a.example\tFALSE\t/\tFALSE\t\tn\tv", "empty expiry"},
      {"a.example\tFALSE\t/\tFALSE\t4102444800\tn\tv\tsometimes", "SameSite"},
      {"\tFALSE\t/\tFALSE\t4102444800\tn\tv", "no domain"},
      {"a.example\tFALSE\t/\tFALSE\t1700000000\tn\tv", "expired"},
      {"a.example\tFALSE\t/\tFALSE\t1800000000\tn\tv", "expires now"},
  };
  for (const auto& c : cases) {
    // The bad line sits between two copies of the good one, so the parser must keep what it has
    // read and also carry on afterwards. The count of two shows as well that identical cookies are
    // not merged.
    const auto cookies = parse_cookie_text(good + "\n" + c.line + "\n" + good + "\n", kNow);
    ASSERT_EQ(cookies.size(), 2u) << c.why;
    EXPECT_EQ(cookies[0].name, "kept") << c.why;
  }
}

TEST(CookieText, OlderLinesAndLineEndings) {
  // Without the SameSite field (older engines), CRLF endings, no final newline, a nameless
  // cookie and a value with spaces all read.
  const auto cookies = parse_cookie_text(
      "a.example\tFALSE\t/\tFALSE\t4102444800\told\tv\r\n"
      "#HttpOnly_.a.example\tTRUE\t/p\tTRUE\t4102444800\t\tnameless value",
      kNow);
  ASSERT_EQ(cookies.size(), 2u);
  // The carriage return belongs to the line ending; left in, it would make the value "v\r". A
  // missing SameSite field reads as None.
  EXPECT_EQ(cookies[0], cookie("a.example", "/", "old", "v", false, false, CookieSameSite::None));
  // The two tabs in a row leave the name field empty, which is allowed. #HttpOnly_ is taken off
  // the domain and sets the flag, so a leading # does not by itself make a line a comment.
  EXPECT_EQ(cookies[1], cookie(".a.example", "/p", "", "nameless value", true, true, CookieSameSite::None));
}

}  // namespace
}  // namespace talvo::desktop
