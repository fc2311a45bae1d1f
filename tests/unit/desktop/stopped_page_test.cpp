#include <gtest/gtest.h>

#include "desktop/stopped_page.hpp"

#include <string>

namespace talvo::desktop {
namespace {

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(StoppedPage, ItsButtonLoadsTheWalletAddress) {
  const std::string page = render_stopped_page("https://wallet.talvo.app/");
  EXPECT_NE(page.find("The page stopped unexpectedly"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"https://wallet.talvo.app/\">Load the wallet again</a>"), std::string::npos);
  EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder is left";
}

TEST(StoppedPage, NeedsNoNetworkAndNoScripts) {
  // The button's address is the page's only reference to anything outside it, and it works
  // as a plain link: nothing to fetch while the network may be the trouble, nothing that
  // stops working with scripts off.
  const std::string page = render_stopped_page("https://wallet.talvo.app/");
  EXPECT_EQ(count(page, "://"), 1u);
  for (const char* part : {"<script", "src=", "url(", "@import", "<link", "<img", "<iframe", "<form"})
    EXPECT_EQ(page.find(part), std::string::npos) << part;
}

TEST(StoppedPage, TheAddressCannotLeaveItsAttribute) {
  struct Case {
    const char* address;
    const char* written;
  } cases[] = {
      {"https://w.example/?a=1&b=2", "href=\"https://w.example/?a=1&amp;b=2\""},
      {"https://w.example/\"><script>x()</script>", "href=\"https://w.example/&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\""},
      {"https://w.example/'onclick='x()", "href=\"https://w.example/&#39;onclick=&#39;x()\""},
  };
  for (const auto& c : cases) {
    const std::string page = render_stopped_page(c.address);
    EXPECT_NE(page.find(c.written), std::string::npos) << c.address;
    EXPECT_EQ(page.find("<script"), std::string::npos) << c.address;
  }
}

}  // namespace
}  // namespace talvo::desktop
