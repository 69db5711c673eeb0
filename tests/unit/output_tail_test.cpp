#include "common/output_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace korvalin {
namespace {

TEST(LineCutFor, TheFirstLineStartFromWhichTheRestFits) {
  struct Case {
    std::string_view text;
    std::size_t limit;
    std::size_t cut;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc\ndef\n", 8, 0},  // fits whole
      {"abc\ndef\n", 100, 0},
      {"abc\ndef\n", 7, 4},  // only "def\n" fits
      {"abc\ndef\n", 4, 4},
      {"abc\ndef\n", 3, 8},  // no whole line fits
      {"abc\ndef\n", 0, 8},
      {"abcdef", 3, 6},      // one line, longer than the limit
      {"a\nb", 1, 2},        // an unfinished last line counts as one
      {"a\n\n\nb\n", 3, 3},  // empty lines are lines too
      {"ab\ncd\nef\n", 5, 6},
      {"ab\ncd\nef\n", 6, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line_cut_for(c.text, c.limit), c.cut) << testing::PrintToString(c.text) << " limit " << c.limit;
}

// However much is written, in whatever pieces, the tail holds the newest whole lines that
// fit and counts every byte before them.
TEST(OutputTail, KeepsTheNewestWholeLinesAndCountsTheRest) {
  for (const std::size_t limit : {0u, 1u, 7u, 64u, 1000u}) {
    for (const std::size_t piece : {1u, 3u, 50u, 5000u}) {
      OutputTail tail(limit);
      std::string all;
      for (int i = 0; i < 400; ++i) all += "line " + std::to_string(i) + (i % 7 == 0 ? " with more words\n" : "\n");
      all += "unfinished";
      for (std::size_t at = 0; at < all.size(); at += piece) tail.append(std::string_view(all).substr(at, piece));
      const TextTail got = tail.take();
      const std::string label = "limit " + std::to_string(limit) + ", piece " + std::to_string(piece);
      ASSERT_EQ(got.dropped + got.text.size(), all.size()) << label;
      EXPECT_EQ(all.substr(got.dropped), got.text) << label;
      EXPECT_EQ(got.dropped, line_cut_for(all, limit)) << label;
      EXPECT_LE(got.text.size(), limit) << label;
      // The tail is emptied.
      const TextTail again = tail.take();
      EXPECT_EQ(again.text, "") << label;
      EXPECT_EQ(again.dropped, 0u) << label;
    }
  }
}

// Memory stays near twice the limit whatever is written.
TEST(OutputTail, MemoryStaysBounded) {
  OutputTail tail(100);
  const std::string line(30, 'x');
  std::uint64_t written = 0;
  for (int i = 0; i < 100000; ++i) {
    tail.append(line + "\n");
    written += line.size() + 1;
    ASSERT_LE(tail.held(), 2 * 100 + line.size() + 1) << "after line " << i;
  }
  const TextTail got = tail.take();
  EXPECT_EQ(got.text.size(), 93u);  // three whole lines of 31 bytes
  EXPECT_EQ(got.dropped + got.text.size(), written);
}

}  // namespace
}  // namespace korvalin
