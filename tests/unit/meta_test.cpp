#include "installer/meta.h"

#include <gtest/gtest.h>

namespace korvalin {
namespace {

std::vector<std::string_view> meta_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line; next_meta_line(text, line);) lines.push_back(line);
  return lines;
}

TEST(MetaLines, SplitAtLineFeedsDroppingTheCarriageReturnBeforeThem) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r", {"a\r"}},  // last line without LF keeps its CR
      {"\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\r\n", {"a\r"}},  // only the one CR right before the LF goes
      {"a\rb\nc\r\nd\r", {"a\rb", "c", "d\r"}},
      {" a \t\n", {" a \t"}},  // no other white space is removed
  };
  for (const Case& c : cases) EXPECT_EQ(meta_lines(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(MetaStamp, FirstLineThatParsesWins) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> stamp;
  };
  const Case cases[] = {
      {"timestamp = 1796113302172\r\n", 1796113302172},
      {"timestamp = 42", 42},
      {"timestamp = 0\n", 0},
      {"timestamp = 007\n", 7},
      {"timestamp = +7\n", 7},
      {"timestamp = 18446744073709551615\n", UINT64_MAX},
      {"timestamp = 18446744073709551616\n", std::nullopt},
      {"timestamp = 99999999999999999999\n", std::nullopt},
      {"timestamp = 5 \n", std::nullopt},   // a space after the number
      {"timestamp = 5\t\n", std::nullopt},
      {"timestamp =  5\n", std::nullopt},   // a second space before it
      {"timestamp = 7\r", std::nullopt},    // a last line keeps its CR
      {"timestamp = 7\r\n", 7},
      {" timestamp = 7\n", std::nullopt},   // only at the very start of a line
      {"Timestamp = 7\n", std::nullopt},
      {"timestamp =7\n", std::nullopt},
      {"timestamp = \n", std::nullopt},
      {"timestamp = +\n", std::nullopt},
      {"timestamp = -1\n", std::nullopt},
      {"timestamp = ++1\n", std::nullopt},
      {"timestamp = 1_000\n", std::nullopt},
      {"timestamp = \xD9\xA3\n", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {"timestamp = timestamp = 9\n", 9},        // every occurrence is removed
      {"timestamp = 1timestamp = 2\n", 12},
      {"timestamp = x\ntimestamp = 7\n", 7},     // lines that fail are passed over
      {"x\ntimestamp = 3\ntimestamp = 4\n", 3},
      {"file = a\r\ntimestamp = 11\r\nfile = b\r\n", 11},
      {"", std::nullopt},
      {"timestamp", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_stamp(c.text), c.stamp) << testing::PrintToString(c.text);
}

TEST(MetaNames, FileLinesTrimmedOfUnicodeWhiteSpace) {
  const std::string text =
      "timestamp = 1\n"
      "file = .\\a.txt\n"
      "file =  b \r\n"
      "file = \xE3\x80\x80" "c\xC2\xA0\n"  // IDEOGRAPHIC SPACE, NO-BREAK SPACE
      "file=x\n"
      "FILE = y\n"
      " file = z\n"
      "file = \n"
      "file = dir\\sub name\\e f.txt\n"
      "file = .\\a.txt\n"
      "file = d\r";  // the last line's CR is white space
  const std::vector<std::string> expected = {".\\a.txt", "b", "c", "", "dir\\sub name\\e f.txt", ".\\a.txt", "d"};
  EXPECT_EQ(read_recorded_names(text), expected);
  EXPECT_TRUE(read_recorded_names("").empty());
  EXPECT_TRUE(read_recorded_names("file =\nfile").empty());
}

TEST(MetaWriter, StampLineThenOneLinePerNameWithLineFeeds) {
  EXPECT_EQ(write_meta(0, {}), "timestamp = 0\n");
  EXPECT_EQ(write_meta(1796113302172, {".\\a.txt", "b/c d"}),
            "timestamp = 1796113302172\nfile = .\\a.txt\nfile = b/c d\n");
  EXPECT_EQ(write_meta(UINT64_MAX, {}), "timestamp = 18446744073709551615\n");

  // What the writer writes, the readers read back.
  const std::vector<std::string> names = {".\\x.dll", "sub\\y z.txt", ".\\x.dll", "\xC3\xA9"};
  const std::string text = write_meta(77, names);
  EXPECT_EQ(read_stamp(text), 77u);
  EXPECT_EQ(read_recorded_names(text), names);
}

TEST(InstallDecision, StampsDecideBetweenFullInstallAndRefresh) {
  using Meta = std::optional<std::string>;
  struct Case {
    const char* what;
    bool force_full;
    std::string_view builtin_meta;
    Meta meta_toml;
    bool full;
    std::uint64_t stamp;
  };
  const Case cases[] = {
      {"first start: no meta.toml", false, "timestamp = 5\r\n", std::nullopt, true, 5},
      {"same stamp", false, "timestamp = 5\r\n", Meta("timestamp = 5\n"), false, 5},
      {"same stamp, CR LF", false, "timestamp = 5\r\n", Meta("timestamp = 5\r\nfile = a\r\n"), false, 5},
      {"other stamp", false, "timestamp = 5\r\n", Meta("timestamp = 6\n"), true, 5},
      {"no stamp in meta.toml", false, "timestamp = 5\r\n", Meta("file = a\n"), true, 5},
      {"space after the number", false, "timestamp = 5\r\n", Meta("timestamp = 5 \n"), true, 5},
      {"stamp on a last line ending in CR", false, "timestamp = 5\r\n", Meta("timestamp = 5\r"), true, 5},
      {"later stamp line matches", false, "timestamp = 5\r\n", Meta("timestamp = x\ntimestamp = 5\n"), false, 5},
      {"meta.toml not UTF-8", false, "timestamp = 5\r\n", Meta("timestamp = 5\n\xFF\n"), true, 5},
      {"forced", true, "timestamp = 5\r\n", Meta("timestamp = 5\n"), true, 0},
      {"forced, no stamp", true, "", std::nullopt, true, 0},
      {"built-in meta without stamp", false, "version = 1\r\n", std::nullopt, false, 0},
      {"built-in stamp 0", false, "timestamp = 0\r\n", Meta("timestamp = 9\n"), false, 0},
  };
  for (const Case& c : cases) {
    const InstallDecision d = decide_install(c.force_full, builtin_stamp(c.builtin_meta), c.meta_toml);
    EXPECT_EQ(d.full, c.full) << c.what;
    EXPECT_EQ(d.stamp, c.stamp) << c.what;
  }
  EXPECT_EQ(builtin_stamp("timestamp = 0\r\n"), std::nullopt);
  EXPECT_EQ(builtin_stamp("timestamp = 12\r\n"), 12u);
}

// The head of a meta.toml says whether the folder could be the launcher's: what it writes
// always starts with the whole stamp prefix, and it never leaves a write cut short (an
// empty file or a part of the prefix is another program's).
TEST(Meta, OnlyAHeadTheLauncherCouldHaveWrittenIsItsOwn) {
  struct Case {
    std::string_view head;
    bool own;
  };
  const Case cases[] = {
      {"", false},
      {"t", false},
      {"timestamp =", false},
      {std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0", 12), false},
      {"timestamp = ", true},
      {"timestamp = 0", true},
      {"timestamp = 1796113302172", true},
      {"[package]", false},
      {"title = \"x\"", false},
      {"Timestamp = ", false},
      {" timestamp = ", false},
      {"file = a", false},
      {"timestamp:", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_like_own_meta(c.head), c.own) << testing::PrintToString(c.head);
}

}  // namespace
}  // namespace korvalin
