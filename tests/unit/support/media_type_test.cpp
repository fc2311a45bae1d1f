/*
 * Checks reading a media type and writing it back in one canonical form. Type, subtype and
 * parameter names become lower case while parameter values keep theirs, and lookup by name relies
 * on that. A bad type or subtype refuses the whole text, but a bad parameter is only dropped.
 */
#include "support/media_type.hpp"

#include <gtest/gtest.h>

namespace talvo::support {
namespace {

TEST(MediaType, ParsesAndSerialisesCanonically) {
  // Of two parameters with the same name the first stays, so "charset=utf-8 ; charset=latin1"
  // keeps utf-8. Quotes are written back only around values that need them, and an unterminated
  // quoted value runs to the end of the text.
  struct Case {
    const char* text;
    const char* serialized;  // nullptr: not a media type
    const char* essence;
  } cases[] = {
      {"application/json", "application/json", "application/json"},
      {"  Application/JSON \t", "application/json", "application/json"},
      {"text/plain;charset=UTF-8", "text/plain;charset=UTF-8", "text/plain"},
      {"text/plain ; Charset=utf-8 ; charset=latin1", "text/plain;charset=utf-8", "text/plain"},
      {"text/plain;charset=\"a \\\"b\\\\\"", "text/plain;charset=\"a \\\"b\\\\\"", "text/plain"},
      {"text/plain;charset=\"utf-8\"", "text/plain;charset=utf-8", "text/plain"},
      {"text/plain;charset=\"unterminated", "text/plain;charset=unterminated", "text/plain"},
      {"text/plain;noequals;a=b", "text/plain;a=b", "text/plain"},
      {"text/plain;a=;b=c", "text/plain;b=c", "text/plain"},
      {"text/plain;a b=c", "text/plain", "text/plain"},
      {"application/octet-stream;", "application/octet-stream", "application/octet-stream"},
      {"", nullptr, nullptr},
      {"json", nullptr, nullptr},
      {"/json", nullptr, nullptr},
      {"application/", nullptr, nullptr},
      {"application/ ", nullptr, nullptr},
      {"appli cation/json", nullptr, nullptr},
      {"application/js on", nullptr, nullptr},
      {"application/json/x", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto mt = parse_media_type(c.text);
    if (!c.serialized) {
      EXPECT_FALSE(mt) << c.text;
      continue;
    }
    ASSERT_TRUE(mt) << c.text;
    EXPECT_EQ(mt->serialize(), c.serialized) << c.text;
    EXPECT_EQ(mt->essence(), c.essence) << c.text;
  }
}

TEST(MediaType, ParameterLookupUsesLowerCaseNames) {
  // The semicolon inside the quotes belongs to the value and does not end the parameter.
  auto mt = parse_media_type("multipart/form-data; Boundary=\"x;y\"; q=1");
  ASSERT_TRUE(mt);
  ASSERT_NE(mt->parameter("boundary"), nullptr);
  EXPECT_EQ(*mt->parameter("boundary"), "x;y");
  EXPECT_EQ(*mt->parameter("q"), "1");
  // The name asked for is not lowered, so callers must pass it in lower case.
  EXPECT_EQ(mt->parameter("Boundary"), nullptr);
}

}  // namespace
}  // namespace talvo::support
