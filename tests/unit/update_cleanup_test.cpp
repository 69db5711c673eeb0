/*
 * Tests the helpers behind the cleanup of a verified update file: the check of its name, the
 * turning of a Win32 error into an HRESULT, and the text that reports a failure. They work on
 * values alone, so no file or system call is involved in the tests.
 */
#include "launcher/update_cleanup.h"

#include <gtest/gtest.h>

namespace korvalin {
namespace {

// The fixed start and the ".exe" ending are compared with their case, and whatever stands between
// them may be empty or hold non-ASCII text.
TEST(VerifiedUpdateFileName, MarkerAndExtensionByteForByte) {
  struct Case {
    std::u16string name;
    bool verified;
  };
  const Case cases[] = {
      {u"korvalin-verified-1.2.3.exe", true},
      {u"korvalin-verified-.exe", true},  // the shortest: 22 bytes
      {u"korvalin-verified-\u00e9t\u00e9 \U0001F600.exe", true},
      {u"korvalin-verified-x.exe.exe", true},
      {u"korvalin-verified-", false},
      {u"korvalin-verified-exe", false},
      {u"korvalin-verified.exe", false},
      {u"Korvalin-verified-1.exe", false},
      {u"KORVALIN-VERIFIED-1.exe", false},
      {u"korvalin-verified-1.EXE", false},
      {u"korvalin-verified-1.exe ", false},
      {u" korvalin-verified-1.exe", false},
      {u"korvalin-verified-1.ex", false},
      {u"my-korvalin-verified-1.exe", false},
      {u"", false},
      {u".exe", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_verified_update_file_name(c.name), c.verified) << testing::PrintToString(c.name);

  // A name that is not valid UTF-16 is never a verified update file.
  std::u16string unpaired = u"korvalin-verified-";
  unpaired += char16_t(0xD800);
  unpaired += u".exe";
  EXPECT_FALSE(is_verified_update_file_name(unpaired));
  std::u16string lone_low = u"korvalin-verified-";
  lone_low += char16_t(0xDC00);
  lone_low += u".exe";
  EXPECT_FALSE(is_verified_update_file_name(lone_low));
}

// Zero and values with the top bit set pass through. Others become 0x80070000 plus their low 16
// bits, so 32 (0x20) gives 0x80070020.
TEST(HresultFromWin32, FollowsTheSystemRule) {
  struct Case {
    std::uint32_t error;
    std::uint32_t hresult;
  };
  const Case cases[] = {
      {0, 0},
      {5, 0x80070005u},
      {2, 0x80070002u},
      {32, 0x80070020u},
      {0x12345, 0x80072345u},         // only the low 16 bits survive
      {0x7FFFFFFFu, 0x8007FFFFu},
      {0x80070005u, 0x80070005u},     // already negative: unchanged
      {0xC0000022u, 0xC0000022u},
      {0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(hresult_from_win32(c.error), c.hresult) << c.error;
}

// White space is cut from the message's end only, then the code follows in brackets as eight
// upper-case hex digits. If nothing is left of the message, the code stands alone without
// brackets.
TEST(HresultErrorText, MessageAndCodeOrCodeAlone) {
  EXPECT_EQ(hresult_error_text(0x80070005u, "Access is denied.\r\n"), "Access is denied. (0x80070005)");
  EXPECT_EQ(hresult_error_text(0x80070005u, "Access denied. \t\n\n"), "Access denied. (0x80070005)");
  EXPECT_EQ(hresult_error_text(0x8007ABCDu, ""), "0x8007ABCD");
  EXPECT_EQ(hresult_error_text(0x8007ABCDu, " \r\n"), "0x8007ABCD");
  EXPECT_EQ(hresult_error_text(0, "The operation completed successfully.\r\n"),
            "The operation completed successfully. (0x00000000)");
  EXPECT_EQ(hresult_error_text(0x1Au, "x"), "x (0x0000001A)");
  // Blanks inside the text and at its start stay.
  EXPECT_EQ(hresult_error_text(0x80070020u, " two  words\r\n"), " two  words (0x80070020)");
  // The finished line brings its own newline.
  EXPECT_EQ(cleanup_failure_line("Access denied. (0x80070005)"),
            "Failed to schedule verified update file cleanup: Access denied. (0x80070005)\n");
}

}  // namespace
}  // namespace korvalin
