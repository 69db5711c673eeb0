#include "installer/long_path.h"

#include <gtest/gtest.h>

#include <string>

namespace korvalin {
namespace {

std::string narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

TEST(VerbatimPath, DrivePathsAndUncPathsGetTheirForm) {
  const struct {
    std::u16string_view full;
    std::u16string_view verbatim;
  } cases[] = {
      {u"C:\\Users\\me\\AppData\\Local\\app\\file.txt", u"\\\\?\\C:\\Users\\me\\AppData\\Local\\app\\file.txt"},
      {u"z:\\tmp\\x", u"\\\\?\\z:\\tmp\\x"},
      {u"C:\\", u"\\\\?\\C:\\"},  // a root alone
      {u"C:\\app\\sub\\", u"\\\\?\\C:\\app\\sub\\"},  // one trailing separator stays
      {u"C:\\a\\...\\b", u"\\\\?\\C:\\a\\...\\b"},  // a name of three dots is a name
      {u"C:\\a\\b.\\c", u"\\\\?\\C:\\a\\b.\\c"},  // Windows trims only the last component
      {u"C:\\a\\.hidden", u"\\\\?\\C:\\a\\.hidden"},
      {u"C:\\Ünïcødé\\名前", u"\\\\?\\C:\\Ünïcødé\\名前"},
      {u"\\\\server\\share\\dir\\file", u"\\\\?\\UNC\\server\\share\\dir\\file"},
      {u"\\\\server\\share", u"\\\\?\\UNC\\server\\share"},
      {u"\\\\server\\share\\", u"\\\\?\\UNC\\server\\share\\"},
      {u"\\\\?\\C:\\already\\there", u"\\\\?\\C:\\already\\there"},  // as it is
      {u"\\\\?\\UNC\\server\\share\\x", u"\\\\?\\UNC\\server\\share\\x"},
  };
  for (const auto& c : cases) {
    const std::optional<std::u16string> got = verbatim_path(c.full);
    ASSERT_TRUE(got.has_value()) << narrow(c.full);
    EXPECT_EQ(*got, c.verbatim) << narrow(c.full);
  }
}

TEST(VerbatimPath, LongPathsKeepEveryCharacter) {
  std::u16string full = u"C:\\Users\\me\\AppData\\Local\\app";
  for (int i = 0; i < 40; ++i) full += u"\\folder-" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
  full += u"\\file.txt";
  ASSERT_GT(full.size(), 260u);
  EXPECT_EQ(verbatim_path(full), u"\\\\?\\" + full);
}

TEST(VerbatimPath, NothingForPathsThatAreNotAbsoluteAndNormalised) {
  const std::u16string_view refused[] = {
      u"",
      u"file.txt",           // relative
      u"dir\\file.txt",
      u".\\file.txt",
      u"\\dir\\file.txt",    // rooted without a drive
      u"C:",                 // a drive without a root
      u"C:dir\\file.txt",
      u"C:/dir/file.txt",    // '/' separators
      u"C:\\dir/file.txt",
      u"C:\\dir\\.\\file.txt",   // `.` and `..`
      u"C:\\dir\\..\\file.txt",
      u"C:\\dir\\.",
      u"C:\\dir\\..",
      u"C:\\dir\\\\file.txt",    // doubled separators
      u"C:\\\\dir",
      u"C:\\dir\\\\",
      u"C:\\dir\\file.",         // a last component Windows would trim
      u"C:\\dir\\file. .",
      u"C:\\dir\\file ",
      u"\\\\.\\C:\\dir",         // device paths
      u"\\\\.\\PhysicalDrive0",
      u"\\\\server",             // a UNC path without a share
      u"\\\\server\\",
      u"\\\\server\\\\share",
      u"\\\\server\\share\\.\\x",
      u"\\\\server\\share\\x\\..",
      u"\\\\",
      u"1:\\dir",                // no drive letter
  };
  for (const std::u16string_view path : refused) EXPECT_EQ(verbatim_path(path), std::nullopt) << narrow(path);
}

}  // namespace
}  // namespace korvalin
