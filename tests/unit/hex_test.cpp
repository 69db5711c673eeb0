/*
 * Checks that append_hex pads a number with zeros to a minimum width, never cuts it, and follows
 * the letter case asked for.
 */
#include "common/hex.h"

#include <gtest/gtest.h>

namespace korvalin {
namespace {

TEST(Hex, AtLeastTheDigitsAskedForAndAllTheValueNeeds) {
  struct Case {
    std::uint64_t value;
    int min_digits;
    bool upper;
    std::string_view text;
  };
  const Case cases[] = {
      {0, 1, false, "0"},
      {0, 2, false, "00"},
      {0x1F, 1, false, "1f"},
      {0xA, 2, false, "0a"},
      {0x202E, 4, false, "202e"},
      {0x80070005, 8, true, "80070005"},
      {0x1A, 8, true, "0000001A"},
      {0x123456789, 4, false, "123456789"},
      {UINT64_MAX, 1, false, "ffffffffffffffff"},
  };
  for (const Case& c : cases) {
    // Starting from a non-empty string shows that the digits are added after what is already
    // there.
    std::string out = "x";
    append_hex(out, c.value, c.min_digits, c.upper);
    EXPECT_EQ(out, "x" + std::string(c.text)) << c.value;
  }
}

}  // namespace
}  // namespace korvalin
