/*
 * Derives the origin string of a page from its parsed address, over ordinary, custom-scheme and
 * opaque addresses.
 */
#include "bridge/command/webview_origin.hpp"

#include <gtest/gtest.h>

namespace talvo::bridge {
namespace {

// A default port disappears, as 443 does for https, while 48443 stays. Addresses under data:,
// file: and about: give the string "null".
TEST(WebviewOriginTest, SchemeHostAndNonDefaultPort) {
  const struct {
    const char* address;
    const char* origin;
  } cases[] = {
      {"https://wallet.talvo.app/", "https://wallet.talvo.app"},
      {"https://127.0.0.1:48443/", "https://127.0.0.1:48443"},
      {"https://wallet.talvo.app:443/x?y#z", "https://wallet.talvo.app"},
      {"http://example.test:8080/", "http://example.test:8080"},
      {"https://[::1]:9/", "https://[::1]:9"},
      {"shell://localhost/index.html", "shell://localhost"},
      {"data:text/html,<p>hi</p>", "null"},
      {"file:///tmp/page.html", "null"},
      {"about:blank", "null"},
  };
  for (const auto& c : cases) {
    const auto url = support::parse_url(c.address);
    // Has to be fatal, since the next line dereferences the result.
    ASSERT_TRUE(url.ok()) << c.address;
    EXPECT_EQ(webview_origin(*url), c.origin) << c.address;
  }
}

}  // namespace
}  // namespace talvo::bridge
