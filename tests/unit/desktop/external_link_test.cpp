/*
 * Checks three functions around addresses that a page tries to open. decide_link picks proceed,
 * ask or refuse from the scheme and from whether a user's click was behind it, link_scheme cuts
 * the scheme out, and shortened_address makes an address fit to show. All work on strings, so no
 * web view is needed.
 */
#include "desktop/external_link.hpp"

#include <gtest/gtest.h>

namespace talvo::desktop {
namespace {

TEST(ExternalLink, OnlyAUsersClickOnAnotherApplicationsLinkAsks) {
  // file: is refused even when clicked, in upper case too. The same mailto address appears with
  // and without a click, and only the click turns the refusal into a question. Addresses without a
  // scheme proceed.
  const struct {
    const char* uri;
    bool gesture;
    LinkAction action;
  } cases[] = {
      {"mailto:support@talvo.example", true, LinkAction::Ask},
      {"bitcoin:bc1qxyz?amount=0.1", true, LinkAction::Ask},
      {"web+wallet:pay?to=x", true, LinkAction::Ask},
      {"MAILTO:a@b.example", true, LinkAction::Ask},
      {"ftp://files.example/", true, LinkAction::Ask},
      {"mailto:support@talvo.example", false, LinkAction::Refuse},
      {"file:///etc/passwd", true, LinkAction::Refuse},
      {"FILE:///home/u/.ssh/id_ed25519", true, LinkAction::Refuse},
      {"file:///etc/passwd", false, LinkAction::Refuse},
      {"https://wallet.talvo.app/", true, LinkAction::Proceed},
      {"https://elsewhere.example/", false, LinkAction::Proceed},
      {"HTTP://127.0.0.1:8080/", false, LinkAction::Proceed},
      {"shell://localhost/index.html", false, LinkAction::Proceed},
      {"ipc://localhost/cmd", false, LinkAction::Proceed},
      {"about:blank", false, LinkAction::Proceed},
      {"data:text/html,x", true, LinkAction::Proceed},
      {"blob:https://wallet.talvo.app/1234", true, LinkAction::Proceed},
      {"javascript:void(0)", true, LinkAction::Proceed},
      {"webkit-pdfjs-viewer://pdfjs/web/viewer.html", false, LinkAction::Proceed},
      {"relative/path", true, LinkAction::Proceed},
      {"", true, LinkAction::Proceed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + (c.gesture ? " (clicked)" : " (scripted)"));
    EXPECT_EQ(decide_link(c.uri, c.gesture), c.action);
  }
}

TEST(ExternalLink, SchemeIsTheLowerCasePartBeforeTheFirstColon) {
  EXPECT_EQ(link_scheme("Web+Wallet:pay"), "web+wallet");
  EXPECT_EQ(link_scheme("x-app.v2:open"), "x-app.v2");
  EXPECT_EQ(link_scheme("1abc:x"), "");           // must start with a letter
  EXPECT_EQ(link_scheme("a b:x"), "");            // no spaces
  EXPECT_EQ(link_scheme("/path:with-colon"), "");
  EXPECT_EQ(link_scheme("nocolon"), "");
}

TEST(ExternalLink, AddressIsShortenedInTheMiddleAndCannotHideWhatItIs) {
  // The ellipsis counts towards the limit: with max 10, the 26 letters become six from the start,
  // the ellipsis and three from the end. Control and invisible formatting characters become a
  // question mark each, while an ill-formed byte becomes U+FFFD.
  const struct {
    const char* what;
    // A std::string and not a pointer, because one row contains a zero byte and passes its length
    // of 8 to keep what follows.
    std::string uri;
    std::size_t max;
    std::string shown;
  } cases[] = {
      {"short stays", "mailto:a@b.example", 72, "mailto:a@b.example"},
      {"exactly the limit stays", "abcdefghij", 10, "abcdefghij"},
      {"long: start and end kept", "abcdefghijklmnopqrstuvwxyz", 10, "abcdef\u2026xyz"},
      {"counted in characters, not bytes", "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", 10,
       "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u2026\u00e4\u00e4\u00e4"},
      {"direction override", "bitcoin:evil\u202Elegit", 72, "bitcoin:evil?legit"},
      {"isolates, zero width and line breaks", "a\u2066b\u200Bc\nd\u2028e", 72, "a?b?c?d?e"},
      {"C0 and C1 controls", std::string("a\0b\x7f" "c\xC2\x85" "d", 8), 72, "a?b?c?d"},
      {"ill-formed bytes", "a\xFF" "b", 72, "a\uFFFDb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shortened_address(c.uri, c.max), c.shown);
  }
}

}  // namespace
}  // namespace talvo::desktop
