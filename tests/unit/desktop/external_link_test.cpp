/*
 * Checks what happens when a page leads to an address the window may not simply load. decide_link
 * judges navigations and decide_new_window judges new windows, both from the scheme and from
 * whether the user clicked; shortened_address makes the address fit to show. Who is asking comes
 * from two texts, a frame's report on itself and the top document's path to the focus. Their
 * parsers yield nothing for malformed text, and the asker functions treat a missing report as a
 * refusal.
 */
#include "desktop/external_link.hpp"

#include <gtest/gtest.h>

namespace talvo::desktop {
namespace {

// The scheme decides first. Web, in-app and scheme-less addresses proceed with or without a click,
// and file is refused even with one. For the remaining schemes the click makes the difference:
// mailto asks when clicked and is refused when scripted. Upper-case spellings get the same
// answers.
TEST(ExternalLink, OnlyAUsersClickOnAnotherApplicationsLinkAsks) {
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
  // After the first letter, plus, minus, dot and digits may also appear.
  EXPECT_EQ(link_scheme("Web+Wallet:pay"), "web+wallet");
  EXPECT_EQ(link_scheme("x-app.v2:open"), "x-app.v2");
  EXPECT_EQ(link_scheme("1abc:x"), "");           // must start with a letter
  EXPECT_EQ(link_scheme("a b:x"), "");            // no spaces
  // A slash comes before the colon, so the colon belongs to a path and there is no scheme.
  EXPECT_EQ(link_scheme("/path:with-colon"), "");
  EXPECT_EQ(link_scheme("nocolon"), "");
}

TEST(ExternalLink, AddressIsShortenedInTheMiddleAndCannotHideWhatItIs) {
  // The limit counts the ellipsis: 26 letters at 10 become 6 from the start, the ellipsis and 3
  // from the end. Twelve two-byte letters are cut the same way, never inside a letter. An
  // invisible or control character turns into one question mark instead of vanishing, so the two
  // bytes C2 85 give one mark. The control row passes its length, 8, because its zero byte would
  // otherwise end the string.
  const struct {
    const char* what;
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
      {"tag characters and variation selectors", "pay\U000E0001me\uFE0F", 72, "pay?me?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shortened_address(c.uri, c.max), c.shown);
  }
}

// Stricter than decide_link: https, which proceeds there, asks here, and about:blank, javascript,
// data, shell and empty addresses are refused even when clicked. Without a click the answer is
// Refuse for web addresses too.
TEST(ExternalLink, OnlyTheUsersInputOpensANewWindowAndOnlyInTheBrowserOrAnotherApplication) {
  const struct {
    const char* uri;
    bool gesture;
    LinkAction action;
  } cases[] = {
      {"https://explorer.example/tx/1", true, LinkAction::Ask},
      {"HTTP://explorer.example/", true, LinkAction::Ask},
      {"https://explorer.example/tx/1", false, LinkAction::Refuse},
      {"mailto:a@b.example", true, LinkAction::Ask},
      {"mailto:a@b.example", false, LinkAction::Refuse},
      {"file:///etc/passwd", true, LinkAction::Refuse},
      {"about:blank", true, LinkAction::Refuse},
      {"javascript:alert(1)", true, LinkAction::Refuse},
      {"data:text/html,x", true, LinkAction::Refuse},
      {"shell://localhost/", true, LinkAction::Refuse},
      {"", true, LinkAction::Refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + (c.gesture ? " (clicked)" : " (scripted)"));
    EXPECT_EQ(decide_new_window(c.uri, c.gesture), c.action);
  }
}

TEST(ExternalLink, ReportsOfTheFrameAndOfTheFocusAreReadStrictly) {
  // The fields are top, depth, read_up, sandboxed and origin, each separated by exactly one space.
  const auto report = parse_frame_report("0 2 1 0 https://ads.example:8443");
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->top);
  EXPECT_EQ(report->depth, 2u);
  EXPECT_EQ(report->read_up, 1u);
  EXPECT_FALSE(report->sandboxed);
  EXPECT_EQ(report->origin, "https://ads.example:8443");
  // Besides missing fields and bad numbers, contradictions are rejected: a top document with a
  // depth above 0, a frame at depth 0, and a frame that read 2 levels up from depth 1.
  for (const char* bad : {"", "1 0 0 0", "1 0 0 0 ", "2 0 0 0 x", "1 1 0 0 x", "0 0 0 0 x", "0 1 2 0 x",
                          "0 x 0 0 o", "0 99999 0 0 o", "0  1 0 0 o"})
    EXPECT_FALSE(parse_frame_report(bad)) << bad;
  EXPECT_FALSE(parse_frame_report("1 0 0 0 " + std::string(5000, 'o')));

  // The fields are read, complete and sandboxed; nothing may follow them.
  const auto path = parse_focus_path("1 0 1");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->read, 1u);
  EXPECT_FALSE(path->complete);
  EXPECT_TRUE(path->sandboxed);
  for (const char* bad : {"", "1 0", "1 0 1 ", "1 2 0", "a 1 0", "1 1 0 extra"}) EXPECT_FALSE(parse_focus_path(bad)) << bad;
}

// Who may ask: the cases of a page with frames of its own and of others, sandboxed or not.
TEST(ExternalLink, AFrameAsksUnderItsOriginUnlessASandboxConfinesItOrNoOneCanTell) {
  // A frame may ask only if every level between it and the page was looked at, by the frame from
  // below (read_up) or by the top document from above (read). At depth 2, read_up 1 and read 1
  // cover both levels and it may ask; read_up 0 and read 1 leave one level unseen, where a sandbox
  // could go unnoticed, so it is refused. Report and focus must also agree on whether the page or
  // a frame is meant.
  const struct {
    const char* what;
    const char* report;   // nullptr: none came
    const char* focus;    // nullptr: the top document did not answer
    bool refused;
    bool frame;
  } cases[] = {
      {"the page itself", "1 0 0 0 https://wallet.example", "0 1 0", false, false},
      {"a third-party frame", "0 1 0 0 https://ads.example", "1 0 0", false, true},
      {"a same-origin frame", "0 1 1 0 https://wallet.example", "1 1 0", false, true},
      {"sandboxed, opaque origin", "0 1 0 1 null", "1 0 1", true, false},
      {"opaque origin without a sandbox attribute (data:)", "0 1 0 0 null", "1 0 0", true, false},
      {"sandbox with allow-same-origin, seen only by the top", "0 1 0 0 https://ads.example", "1 0 1", true, false},
      {"sandbox seen by the frame itself", "0 2 2 1 https://wallet.example", "2 1 0", true, false},
      {"a frame two cross-origin steps down: unread between", "0 2 0 0 https://deep.example", "1 0 0", true, false},
      {"two steps down, the lower one same-origin with its parent", "0 2 1 0 https://ads.example", "1 0 0", false,
       true},
      {"the focus is on the page, the report from a frame", "0 1 0 0 https://ads.example", "0 1 0", true, false},
      {"the focus is in a frame, the report from the page", "1 0 0 0 https://wallet.example", "1 0 0", true, false},
      {"no report", nullptr, "0 1 0", true, false},
      {"no answer from the top document", "1 0 0 0 https://wallet.example", nullptr, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto report = c.report ? parse_frame_report(c.report) : std::nullopt;
    const auto focus = c.focus ? parse_focus_path(c.focus) : std::nullopt;
    // Guards the table: a mistyped row would parse to nothing and pass as a refusal for the wrong
    // reason.
    ASSERT_EQ(report.has_value(), c.report != nullptr);
    ASSERT_EQ(focus.has_value(), c.focus != nullptr);
    const LinkAsker asker = asker_for_navigation(report, focus);
    EXPECT_EQ(asker.refused, c.refused);
    EXPECT_EQ(asker.frame, c.frame);
    if (c.frame) {
      EXPECT_EQ(asker.origin, report->origin);
    }
  }
  // A new window the engine let through needs only to know who asks.
  EXPECT_TRUE(asker_for_new_window(parse_frame_report("0 3 0 0 https://ads.example")).frame);
  EXPECT_FALSE(asker_for_new_window(parse_frame_report("1 0 0 0 https://wallet.example")).frame);
  // Depth does not matter here, so the frame 3 levels down with nothing read is accepted, though a
  // navigation would need those levels seen. A sandbox or a missing report still refuses.
  EXPECT_TRUE(asker_for_new_window(parse_frame_report("0 1 0 1 null")).refused);
  EXPECT_TRUE(asker_for_new_window(std::nullopt).refused);
}

}  // namespace
}  // namespace talvo::desktop
