/*
 * Checks the HTML that render_stopped_page builds from the wallet address and a set of translated
 * texts. The tests search the finished string and do not parse it, so they depend on the exact
 * order and spelling of the attributes. Together they show that each value lands in its place,
 * that the page loads nothing from outside, and that a value cannot break out of its element or
 * attribute.
 */
#include <gtest/gtest.h>

#include "desktop/stopped_page.hpp"

#include <string>

namespace talvo::desktop {
namespace {

// The texts go in by position: language, heading, paragraph, button.
const StoppedPageTexts kEnglish{"en", "The page stopped unexpectedly", "It ended several times.",
                                "Load the wallet again"};

// Counts hits that do not overlap. part must not be empty: an empty part is found again at the
// same position, so the loop would not end.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(StoppedPage, ItsButtonLoadsTheWalletAddress) {
  const std::string page = render_stopped_page("https://wallet.talvo.app/", kEnglish);
  EXPECT_NE(page.find("<h1>The page stopped unexpectedly</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p>It ended several times.</p>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"https://wallet.talvo.app/\">Load the wallet again</a>"), std::string::npos);
  // Slots are written between @ signs, and neither this address nor these texts contain one, so a
  // remaining @ is a slot that was not filled.
  EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder is left";
}

TEST(StoppedPage, TakesLanguageAndDirectionFromItsTexts) {
  struct Case {
    StoppedPageTexts texts;
    const char* html;
    const char* heading;
  } cases[] = {
      {kEnglish, "<html lang=\"en\" dir=\"ltr\">", "<h1>The page stopped unexpectedly</h1>"},
      {{"de", "Die Seite wurde unerwartet beendet", "…", "Wallet erneut laden"},
       "<html lang=\"de\" dir=\"ltr\">", "<h1>Die Seite wurde unerwartet beendet</h1>"},
      {{"ar", "توقفت الصفحة بشكل غير متوقع", "…", "تحميل المحفظة مرة أخرى"},
       "<html lang=\"ar\" dir=\"rtl\">", "<h1>توقفت الصفحة بشكل غير متوقع</h1>"},
      {{"pt-BR", "A página parou inesperadamente", "…", "Carregar"},
       "<html lang=\"pt-BR\" dir=\"ltr\">", "<h1>A página parou inesperadamente</h1>"},
  };
  for (const auto& c : cases) {
    const std::string page = render_stopped_page("https://wallet.talvo.app/", c.texts);
    // The search below would also succeed if a second html tag with another language were in the
    // page.
    EXPECT_EQ(count(page, "<html "), 1u);
    EXPECT_NE(page.find(c.html), std::string::npos) << c.texts.language;
    EXPECT_NE(page.find(c.heading), std::string::npos) << c.texts.language;
  }
}

TEST(StoppedPage, NeedsNoNetworkAndNoScripts) {
  // The button's address is the page's only reference to anything outside it, and it works
  // as a plain link: nothing to fetch while the network may be the trouble, nothing that
  // stops working with scripts off.
  const std::string page = render_stopped_page("https://wallet.talvo.app/", kEnglish);
  EXPECT_EQ(count(page, "://"), 1u);
  for (const char* part : {"<script", "src=", "url(", "@import", "<link", "<img", "<iframe", "<form"})
    EXPECT_EQ(page.find(part), std::string::npos) << part;
}

TEST(StoppedPage, NoValueCanLeaveItsPlace) {
  // Written raw, the double quote in the second address would close href and the brackets would
  // open a script element. The ampersand must not be escaped after the others, or &quot; would
  // turn into &amp;quot;.
  struct Case {
    const char* address;
    const char* written;
  } cases[] = {
      {"https://w.example/?a=1&b=2", "href=\"https://w.example/?a=1&amp;b=2\""},
      {"https://w.example/\"><script>x()</script>", "href=\"https://w.example/&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\""},
      {"https://w.example/'onclick='x()", "href=\"https://w.example/&#39;onclick=&#39;x()\""},
  };
  for (const auto& c : cases) {
    const std::string page = render_stopped_page(c.address, kEnglish);
    EXPECT_NE(page.find(c.written), std::string::npos) << c.address;
    EXPECT_EQ(page.find("<script"), std::string::npos) << c.address;
  }
  // A translation is text, never markup; and a value is not searched for slots again.
  const StoppedPageTexts odd{"x\" onload=\"y", "<b>@BUTTON@</b>", "Tom & \"Jerry\"", "@WALLET_ADDRESS@"};
  const std::string page = render_stopped_page("https://w.example/", odd);
  EXPECT_NE(page.find("lang=\"x&quot; onload=&quot;y\""), std::string::npos);
  EXPECT_NE(page.find("<h1>&lt;b&gt;@BUTTON@&lt;/b&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p>Tom &amp; &quot;Jerry&quot;</p>"), std::string::npos);
  EXPECT_NE(page.find(">@WALLET_ADDRESS@</a>"), std::string::npos);
}

}  // namespace
}  // namespace talvo::desktop
