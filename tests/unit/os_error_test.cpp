/*
 * Checks how a system error message and its number become one line of text, and which trailing
 * characters the message loses.
 */
#include "common/os_error.h"

#include <gtest/gtest.h>

namespace korvalin {
namespace {

TEST(FormatOsError, MessageThenCodeInDecimal) {
  struct Case {
    std::string_view message;
    std::uint32_t code;
    std::string_view text;
  };
  // The last row's code is the largest 32-bit value, which must print unsigned and not as -1.
  const Case cases[] = {
      {"The system cannot find the file specified.\r\n", 2, "The system cannot find the file specified. (os error 2)"},
      {"Access denied.\n", 5, "Access denied. (os error 5)"},
      {" two  words \t", 87, " two  words (os error 87)"},  // inner and leading blanks stay
      {"x", 0, "x (os error 0)"},
      // No message: the same shape, so the text begins with a space.
      {"", 1234, " (os error 1234)"},
      {"\r\n", 4294967295u, " (os error 4294967295)"},
  };
  // PrintToString shows CR, LF and tabs as escapes, so a failing row stays readable.
  for (const Case& c : cases)
    EXPECT_EQ(format_os_error(c.message, c.code), c.text) << testing::PrintToString(c.message) << " " << c.code;
}

TEST(FormatOsError, TrailingBlanksRemoved) {
  EXPECT_EQ(trim_trailing_blanks("a b \t\r\n"), "a b");
  // With nothing but blanks, trimming must stop at the start of the text.
  EXPECT_EQ(trim_trailing_blanks(" \t"), "");
  EXPECT_EQ(trim_trailing_blanks(" a"), " a");
  EXPECT_EQ(trim_trailing_blanks(""), "");
}

}  // namespace
}  // namespace korvalin
