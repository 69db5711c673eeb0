#include "common/utf.h"

#include <gtest/gtest.h>

namespace korvalin {
namespace {

TEST(Utf8Validation, FollowsRfc3629) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},                   // U+00E9
      {"\xF0\x9F\x98\x80", true},           // U+1F600
      {"\xF4\x8F\xBF\xBF", true},           // U+10FFFF
      {"\xC0\xAF", false},                  // overlong '/'
      {"\xE0\x80\xAF", false},              // overlong
      {"\xED\xA0\x80", false},              // encoded surrogate
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
      {"\xC3", false},                      // truncated
      {"\x80", false},                      // lone continuation
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf16ToUtf8, PairsAndUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"a\u00e9"), "a\xC3\xA9");
  EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(utf16_to_utf8(lone), "x\xEF\xBF\xBDy");
  const char16_t low_first[] = {0xDC00, 0xD800, 0};
  EXPECT_EQ(utf16_to_utf8(low_first), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_to_utf16("a\xF0\x9F\x98\x80"), std::u16string(u"a\U0001F600"));
  EXPECT_FALSE(utf8_to_utf16("\xC0\xAF").has_value());
}

TEST(Utf8Lossy, ReplacesMaximalSubparts) {
  EXPECT_EQ(utf8_lossy("ab"), "ab");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated three-byte sequence is one maximal subpart: one replacement.
  EXPECT_EQ(utf8_lossy("\xE2\x82" "x"), "\xEF\xBF\xBDx");
}

TEST(Utf16, ValidOnlyWithEverySurrogatePaired) {
  struct Case {
    std::u16string_view text;
    bool valid;
  };
  const Case cases[] = {
      {u"", true},
      {u"abc", true},
      {u"a\xD83D\xDE00" u"b", true},  // a pair
      {u"\xD83D", false},            // a high surrogate at the end
      {u"\xD83D" u"a", false},       // followed by no low one
      {u"\xDE00", false},            // a low surrogate alone
      {u"\xDE00\xD83D", false},      // the wrong way round
      {u"\xD83D\xD83D\xDE00", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf16(c.text), c.valid) << testing::PrintToString(std::u16string(c.text));
}

}  // namespace
}  // namespace korvalin
