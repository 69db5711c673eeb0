#include "launcher/run_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvalin {
namespace {

TEST(RunLog, HeaderLine) {
  struct Case {
    UtcTime start;
    std::string_view name;
    std::vector<std::string> arguments;
    std::string_view line;
  };
  const Case cases[] = {
      {{2026, 12, 18, 7, 5, 9}, "korvalin-portable.exe", {}, "--- 2026-12-18 07:05:09 UTC korvalin-portable.exe\n"},
      {{2027, 1, 2, 23, 59, 0}, "App.exe", {"--silent-install"}, "--- 2027-01-02 23:59:00 UTC App.exe --silent-install\n"},
      {{2026, 3, 4, 0, 0, 0}, "a b.exe", {"", "x y", "t\tab", "say \"hi\"", "c:\\dir\\"},
       "--- 2026-03-04 00:00:00 UTC a b.exe \"\" \"x y\" t\\x09ab \"say \\\"hi\\\"\" c:\\dir\\\n"},
      // No argument or name can start a line of its own.
      {{2026, 3, 4, 0, 0, 0}, "evil\n--- x.exe", {"a\nb", "\xE2\x80\xAE"},
       "--- 2026-03-04 00:00:00 UTC evil\\x0a--- x.exe a\\x0ab \\u202e\n"},
      {{2026, 3, 4, 0, 0, 0}, "", {}, "--- 2026-03-04 00:00:00 UTC ?\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_header_line(c.start, c.name, c.arguments), c.line) << c.line;
}

// A command line of any length gives a header of bounded length, cut before a character.
TEST(RunLog, HeaderLineCutsLongArgumentsBeforeACharacter) {
  for (const std::size_t pad : {0u, 1u, 2u}) {
    std::vector<std::string> arguments(1, std::string(pad, 'p'));
    for (int i = 0; i < 2000; ++i) arguments.push_back("\xE6\x97\xA5");  // three bytes each
    const std::string line = log_header_line({2026, 1, 1, 0, 0, 0}, "A.exe", arguments);
    const std::string prefix = "--- 2026-01-01 00:00:00 UTC A.exe";
    ASSERT_EQ(line.rfind(prefix, 0), 0u);
    ASSERT_TRUE(line.ends_with("...\n")) << pad;
    const std::string shown = line.substr(prefix.size(), line.size() - prefix.size() - 4);
    EXPECT_LE(shown.size(), 1024u) << pad;
    EXPECT_GT(shown.size(), 1020u) << pad;
    // Whole characters only: the text before "..." ends with a complete one.
    EXPECT_TRUE(shown.ends_with("\xE6\x97\xA5") || shown.ends_with(" ")) << pad;
  }
}

TEST(RunLog, EntryOfARunThatFits) {
  const std::string header = "--- 2026-01-01 00:00:00 UTC A.exe\n";
  EXPECT_EQ(log_entry(header, {"writing a\nexecuting b\n", 0}, LOG_LIMIT), header + "writing a\nexecuting b\n");
  EXPECT_EQ(log_entry(header, {"", 0}, LOG_LIMIT), header);
  // A last line without its line break gets one.
  EXPECT_EQ(log_entry(header, {"fatal error: x", 0}, LOG_LIMIT), header + "fatal error: x\n");
  // Lines the run let go are named even when the rest fits.
  EXPECT_EQ(log_entry(header, {"c\n", 12}, LOG_LIMIT), header + "... 12 earlier bytes of this run left out\nc\n");
}

// A run whose lines pass the limit keeps its header, the note and its newest whole lines,
// and the entry never passes the limit.
TEST(RunLog, EntryOfALongRunKeepsItsNewestLines) {
  const std::string header = "--- 2026-01-01 00:00:00 UTC A.exe\n";
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "writing file" + std::to_string(i) + "\n";
  for (const std::size_t limit : {header.size() + 60, std::size_t{200}, std::size_t{4096}}) {
    for (const std::uint64_t dropped : {0u, 5u}) {
      const std::string entry = log_entry(header, {lines, dropped}, limit);
      const std::string label = "limit " + std::to_string(limit) + ", dropped " + std::to_string(dropped);
      EXPECT_LE(entry.size(), limit + 0) << label;
      ASSERT_EQ(entry.rfind(header + "... ", 0), 0u) << label;
      const std::size_t note_end = entry.find('\n', header.size()) + 1;
      const std::string kept = entry.substr(note_end);
      EXPECT_TRUE(lines.ends_with(kept)) << label;
      EXPECT_TRUE(kept.empty() || lines[lines.size() - kept.size() - 1] == '\n') << label;
      const std::uint64_t left_out = dropped + lines.size() - kept.size();
      EXPECT_EQ(entry.substr(header.size(), note_end - header.size()),
                "... " + std::to_string(left_out) + " earlier bytes of this run left out\n")
          << label;
    }
  }
}

// The header and the note stay even when they alone pass the limit.
TEST(RunLog, EntryKeepsItsHeaderAndNoteWhateverTheLimit) {
  const std::string header = "--- 2026-01-01 00:00:00 UTC A.exe\n";
  EXPECT_EQ(log_entry(header, {"a\nb\n", 0}, header.size()),
            header + "... 4 earlier bytes of this run left out\n");
  EXPECT_EQ(log_entry(header, {"a\nb\n", 0}, 0), header + "... 4 earlier bytes of this run left out\n");
}

TEST(RunLog, EntryAppendsWhileTheLogStaysWithinTheLimit) {
  struct Case {
    std::uint64_t log_size;
    std::size_t entry_size;
    bool appends;
  };
  const Case cases[] = {
      {0, 0, true},
      {0, LOG_LIMIT, true},
      {0, LOG_LIMIT + 1, false},
      {LOG_LIMIT - 100, 100, true},
      {LOG_LIMIT - 100, 101, false},
      {LOG_LIMIT, 0, true},
      {LOG_LIMIT + 1, 0, false},                 // a log too large already is never appended to
      {UINT64_MAX, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(log_entry_appends(c.log_size, c.entry_size, LOG_LIMIT), c.appends) << c.log_size << " + " << c.entry_size;
}

TEST(RunLog, TrimKeepsTheNewestWholeRuns) {
  const std::string run1 = "--- 1\nwriting a\nexecuting x\n";  // 28 bytes
  const std::string run2 = "--- 2\nskip a\n";                  // 13
  const std::string run3 = "--- 3\nskip a\nexecuting x\n";     // 25
  const std::string entry = "--- 4\n" + std::string(43, 'n') + "\n";  // 50
  const std::string log = run1 + run2 + run3;                   // 66
  struct Case {
    std::string log;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {log, 116, run1 + run2 + run3 + entry},  // everything fits (the caller appends then)
      {log, 115, run2 + run3 + entry},
      {log, 88, run2 + run3 + entry},
      {log, 87, run3 + entry},
      {log, 75, run3 + entry},
      {log, 74, entry},
      {log, 66, entry},
      {log, 50, entry},  // the entry takes all the room
      {log, 20, entry},  // an entry that alone passes the limit is still written
      {"", 100, entry},
      {"garbage before any header\n" + run3, 1000, run3 + entry},  // nothing before the first header
      {"--- 5\nhalf a li", 1000, "--- 5\nhalf a li\n" + entry},    // an unfinished line is closed
      {"--- 5\nhalf a li", 66, "--- 5\nhalf a li\n" + entry},
      {"--- 5\nhalf a li", 65, entry},                             // the closing line break counts
      {"no header at all", 1000, entry},
      {"writing --- not a header\n--- 6\n", 1000, "--- 6\n" + entry},
  };
  for (const Case& c : cases)
    EXPECT_EQ(trimmed_log(c.log, entry, c.limit), c.expected) << testing::PrintToString(c.log) << " limit " << c.limit;
}

// Run after run, appended while they fit and cut to half the limit when not, the log stays
// within the limit, holds the newest runs whole and in order, and is cut only now and then.
TEST(RunLog, ManyRunsStayBoundedAndNewestFirstToGo) {
  const std::size_t limit = 3000;
  std::string log;
  int cuts = 0;
  const int runs = 400;
  for (int run = 0; run < runs; ++run) {
    std::string lines;
    for (int i = 0; i < run % 9; ++i) lines += "writing file " + std::to_string(i) + "\n";
    const std::string entry =
        log_entry(log_header_line({2026, 1, 1, 0, 0, static_cast<unsigned>(run % 60)}, "A.exe", {std::to_string(run)}),
                  {lines, 0}, limit);
    if (log_entry_appends(log.size(), entry.size(), limit)) {
      log += entry;
    } else {
      log = trimmed_log(log, entry, limit / 2);
      ++cuts;
      ASSERT_LE(log.size(), limit / 2) << "run " << run;
    }
    ASSERT_LE(log.size(), limit) << "run " << run;
    ASSERT_TRUE(log.ends_with(entry)) << "run " << run;
    ASSERT_EQ(log.rfind("--- ", 0), 0u) << "run " << run;
    // The runs kept are consecutive, ending with this one.
    int expected = run;
    for (std::size_t at = log.rfind("\n--- "); ; at = log.rfind("\n--- ", at - 1)) {
      const std::size_t start = at == std::string::npos ? 0 : at + 1;
      const std::size_t line_end = log.find('\n', start);
      ASSERT_TRUE(log.substr(start, line_end - start).ends_with(" A.exe " + std::to_string(expected)))
          << "run " << run << ": " << log;
      --expected;
      if (at == std::string::npos || at == 0) break;
    }
  }
  // Entries of at most about 150 bytes: a cut frees 1500, so ten runs or more lie between two.
  EXPECT_GT(cuts, 0);
  EXPECT_LE(cuts, runs / 10);
}

}  // namespace
}  // namespace korvalin
