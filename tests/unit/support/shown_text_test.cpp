#include "support/shown_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvo::support {
namespace {

// The rules of download names: invisible characters dropped, spaces one, the rest "_".
constexpr ShownTextRules kNames{"_", true, true};

// Each case under the link question's rules (every hidden character a visible "?") and under
// a file name's. The cases are those of the link question and of download names together:
// one list decides for both.
TEST(ShownText, NothingLeftHidesOrReordersWhatTheUserReads) {
  const struct {
    const char* what;
    std::string text;
    std::string marked;
    std::string named;
  } cases[] = {
      {"plain text stays", "mailto:a@b.example", "mailto:a@b.example", "mailto:a@b.example"},
      {"non-ASCII stays", "Kontoauszug M\u00e4rz.pdf", "Kontoauszug M\u00e4rz.pdf", "Kontoauszug M\u00e4rz.pdf"},
      {"direction override", "bitcoin:evil\u202Elegit", "bitcoin:evil?legit", "bitcoin:evil_legit"},
      {"every embedding and override", "\u202A\u202B\u202C\u202D\u202E", "?????", "_____"},
      {"isolates and marks", "a\u2066b\u200Fc\u061Cd\u2069", "a?b?c?d?", "a_b_c_d_"},
      {"C0, DEL and C1 controls", std::string("a\0b\x7f" "c\xC2\x85" "d\ne\tf", 12), "a?b?c?d?e?f", "a_b_c_d_e_f"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a?b?c", "abc"},
      {"zero width space and joiners", "pay\u200Bpa\u200Cl\u200D", "pay?pa?l?", "paypal"},
      {"Hangul and half-width fillers", "\u3164.profile\uFFA0\u115F\u1160", "?.profile???", ".profile"},
      {"tag characters", "pay\U000E0001\U000E0061me", "pay??me", "payme"},
      {"soft hyphen, word joiner, invisible operators", "a\u00ADb\u2060c\u2062d", "a?b?c?d", "abcd"},
      {"byte order mark", "\uFEFFa", "?a", "a"},
      {"variation selectors, both planes", "a\uFE0F\U000E0100b", "a??b", "ab"},
      {"other format characters", "a\u0600\u180E\u206A\uFFF9\U0001D173b", "a?????b", "ab"},
      {"spaces of every width", "a\u00A0\u2003\u3000b", "a\u00A0\u2003\u3000b", "a b"},
      {"a run of spaces is one in a name", "notes   .desktop", "notes   .desktop", "notes .desktop"},
      {"the blank braille pattern reads as a space", "a\u2800b", "a\u2800b", "a b"},
      {"ill-formed bytes", "a\xFF" "b\xE2\x80", "a\uFFFDb\uFFFD", "a\uFFFDb\uFFFD"},
      {"emoji and other symbols stay", "\U0001F600 \u20AC", "\U0001F600 \u20AC", "\U0001F600 \u20AC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_to_show(c.text, kMarkHidden), c.marked);
    EXPECT_EQ(text_to_show(c.text, kNames), c.named);
  }
}

TEST(ShownText, LongTextKeepsItsStartAndEndAroundAnEllipsis) {
  const struct {
    std::string text;
    std::size_t max;
    std::string shown;
  } cases[] = {
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghijklmnopqrstuvwxyz", 10, "abcdef\u2026xyz"},
      {"abcdefghijklmnopqrstuvwxyz", 4, "ab\u2026z"},
      {"abcdefghijklmnopqrstuvwxyz", 3, "ab\u2026"},
      {"abcdefghijklmnopqrstuvwxyz", 0, "ab\u2026"},  // never less than three
      {"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", 10,
       "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u2026\u00e4\u00e4\u00e4"},
      {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", 4, "\U0001F600\U0001F600\u2026\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.max));
    EXPECT_EQ(shorten_middle(c.text, c.max), c.shown);
  }
  const std::string scheme(3000, 'x');
  EXPECT_EQ(code_point_count(shorten_middle(scheme, 40)), 40u);
}

}  // namespace
}  // namespace talvo::support
