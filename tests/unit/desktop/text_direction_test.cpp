/*
 * Checks whether a language tag means right-to-left text. A script in the tag outweighs the
 * language, so ku-Arab is true and ar-Latn false; letter case and an underscore as separator make
 * no difference.
 */
#include <gtest/gtest.h>

#include "desktop/text_direction.hpp"

namespace talvo::desktop {
namespace {

TEST(TextDirection, RightToLeftByLanguageUnlessTheScriptSaysOtherwise) {
  // The script is not always the second part: in ar-aao-Latn it comes third.
  struct Case {
    const char* tag;
    bool rtl;
  } cases[] = {
      {"ar", true},       {"ar-EG", true},     {"AR", true},        {"ar_EG", true},
      {"he", true},       {"fa-IR", true},     {"ur", true},        {"yi", true},
      {"ku-Arab", true},  {"pa-Arab-PK", true}, {"az-Arab", true},   {"ar-Latn", false},
      {"de", false},      {"pt-BR", false},    {"zh-Hans-CN", false}, {"ja", false},
      {"en", false},      {"", false},         {"a", false},
      {"zh-yue-HK", false}, {"ar-aao-Latn", false}, {"es-419", false},
  };
  for (const auto& c : cases) EXPECT_EQ(right_to_left(c.tag), c.rtl) << c.tag;
}

}  // namespace
}  // namespace talvo::desktop
