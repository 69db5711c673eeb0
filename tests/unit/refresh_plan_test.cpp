// What a refresh finds out before its first write: which installed files it will replace
// (the program's first), which of them is the first in use, and how far the digests of
// that survey stand in for the files' own.
#include "installer/refresh_plan.h"

#include "installer/digest_batches.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvalin {
namespace {

constexpr std::string_view A = "0123456789abcdef0123456789abcdef";
constexpr std::string_view B = "fedcba9876543210fedcba9876543210";
// Differs from A in letter case alone, so a comparison that ignored case would take the file for
// current.
constexpr std::string_view A_UPPER = "0123456789ABCDEF0123456789ABCDEF";

struct Target {
  std::string name;
  std::string_view md5;                // the entry's MD5 text
  // nullopt means that no file stands at the target, so there is nothing to replace.
  std::optional<std::string> found;  // what the survey found
};

struct ReplacedCase {
  const char* what;
  std::vector<Target> targets;
  std::string executable;
  // Indexes into targets in the order expected back, which is not sorted: {2, 0, 1, 3} puts the
  // program at index 2 first and leaves the others in package order.
  std::vector<std::size_t> replaced;
};

// An entry counts as replaced when a digest was found and its text differs from the entry's MD5
// text. With the program given twice, entries 1 and 3 share its key and lead; 0 and 2 follow.
TEST(ReplacedEntries, DifferingExistingTargetsProgramFirst) {
  const std::optional<std::string> missing;
  const std::string a(A), b(B);
  const ReplacedCase cases[] = {
      {"nothing to do", {}, ".\\App.exe", {}},
      {"every target current", {{".\\App.exe", A, a}, {".\\data.txt", B, b}}, ".\\App.exe", {}},
      {"missing targets are written, not replaced", {{".\\App.exe", A, missing}, {".\\new.txt", B, missing}},
       ".\\App.exe", {}},
      {"differing targets in package order", {{".\\one.txt", A, b}, {".\\two.txt", A, a}, {".\\three.txt", B, a}},
       ".\\App.exe", {0, 2}},
      {"the program first, wherever it stands",
       {{".\\data\\a.txt", A, b}, {".\\lib\\b.dll", A, b}, {".\\bin\\App.exe", A, b}, {".\\z.txt", A, b}},
       ".\\bin\\App.exe", {2, 0, 1, 3}},
      {"the program found by its key: separators, ./ and letter case",
       {{".\\data.txt", A, b}, {"BIN/app.EXE", A, b}}, ".\\bin\\App.exe", {1, 0}},
      {"an unchanged program is not replaced", {{".\\data.txt", A, b}, {".\\App.exe", A, a}}, ".\\App.exe", {0}},
      {"a program given twice: both first, in package order",
       {{".\\x.txt", A, b}, {".\\App.exe", A, b}, {".\\y.txt", A, b}, {"app.exe", B, a}}, ".\\App.exe", {1, 3, 0, 2}},
      {"an upper-case MD5 text never matches the found digest", {{".\\App.exe", A_UPPER, a}}, ".\\App.exe", {0}},
      {"an unreadable target (found as the empty digest) is replaced",
       {{".\\held.txt", A, "d41d8cd98f00b204e9800998ecf8427e"}}, ".\\App.exe", {0}},
  };
  for (const ReplacedCase& c : cases) {
    // found[i] belongs to entries[i], so both lists grow by one for each target, and a missing one
    // pushes nullopt instead of being skipped.
    std::vector<PackageEntry> entries;
    std::vector<std::optional<std::string>> found;
    for (const Target& t : c.targets) {
      entries.push_back({t.name, {}, t.md5});
      found.push_back(t.found);
    }
    EXPECT_EQ(replaced_entries(entries, found, c.executable), c.replaced) << c.what;
  }
}

TEST(ReplacedEntries, InvalidUtf8InTheMd5TextComparedAsTheRefreshPrintsIt) {
  // A damaged MD5 text can never equal a digest the survey computed.
  const std::string damaged = "0123456789abcdef0123456789abcde\xff";
  // The damaged text is the first 31 characters of A and the byte 0xFF, so it has the usual 32
  // bytes and only the last one differs. The entry views that string, which has to outlive the
  // list.
  const std::vector<PackageEntry> entries = {{".\\a.txt", {}, damaged}};
  const std::vector<std::optional<std::string>> found = {std::string(A)};
  EXPECT_EQ(replaced_entries(entries, found, ".\\App.exe"), std::vector<std::size_t>{0});
}

TEST(FirstInUse, StopsAtTheFirstInUse) {
  // Unsorted and without entry 1, so the case that expects 4 tells an entry number from a
  // position: 4 stands at position 0.
  const std::vector<std::size_t> order = {4, 0, 2, 3};
  struct Case {
    const char* what;
    std::set<std::size_t> in_use;
    std::optional<std::size_t> first;
    std::vector<std::size_t> asked;
  };
  const Case cases[] = {
      {"none in use: every one asked", {}, std::nullopt, {4, 0, 2, 3}},
      {"the first one in use: no other asked", {4, 2}, 4, {4}},
      {"one later in the order", {2, 3}, 2, {4, 0, 2}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> asked;
    const std::optional<std::size_t> first = first_in_use(order, [&](std::size_t i) {
      asked.push_back(i);
      return c.in_use.contains(i);
    });
    EXPECT_EQ(first, c.first) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

using Batches = std::vector<std::pair<std::size_t, std::size_t>>;

// A refresh's loop with DigestBatches and a survey: which batches came from the survey,
// which were read, and whether an entry was decided on a survey digest after the run had
// changed something.
struct SurveyedTrace {
  // Ranges are half-open: {0, 8} covers entries 0 to 7. A surveyed range stays listed whole even
  // if a change later forces part of it to be read.
  Batches surveyed;
  Batches read;
  std::vector<std::size_t> decided_on_stale_survey;
};

// prepare_changes names entries whose preparation changes something before their digest is used;
// decide_changes names those where the change follows the decision.
SurveyedTrace run_surveyed(bool have_survey, std::size_t count, std::size_t first_width, std::size_t widest,
                           const std::set<std::size_t>& prepare_changes, const std::set<std::size_t>& decide_changes) {
  SurveyedTrace trace;
  std::size_t changes = 0;
  std::vector<bool> from_survey(count, false);
  DigestBatches batches(count, first_width, widest, have_survey);
  for (std::size_t i = 0; i < count; ++i) {
    if (prepare_changes.contains(i)) {
      ++changes;
      // Entry i is still undecided, so its own digest goes stale too. This has to come before
      // needs(i), or the entry would be decided on the old digest: a change at 2 ends {0, 8} early
      // and makes {2, 6} the next batch.
      batches.changed_from(i);
    }
    if (batches.needs(i)) {
      const DigestBatch batch = batches.next_batch(i);
      (batch.surveyed ? trace.surveyed : trace.read).emplace_back(batch.first, batch.last);
      for (std::size_t k = batch.first; k < batch.last; ++k) from_survey[k] = batch.surveyed;
    }
    // The survey was taken before the run's first change.
    if (from_survey[i] && changes > 0) trace.decided_on_stale_survey.push_back(i);
    if (decide_changes.contains(i)) {
      ++changes;
      // Entry i has been decided, so only those after it lose their digests: a write at 3 gives
      // {4, 8} next, and one at 7 leaves nothing of {0, 8} to read again.
      batches.changed_from(i + 1);
    }
  }
  return trace;
}

TEST(DigestBatchesSurveyed, SurveyStandsInUntilTheFirstChange) {
  struct Case {
    const char* what;
    bool have_survey;
    std::size_t count;
    std::set<std::size_t> prepare_changes;
    std::set<std::size_t> decide_changes;
    Batches surveyed;
    Batches read;
  };
  // A batch cut short is followed by one of 4 entries, then by a wider one, up to count: after the
  // write at 10 come {11, 15} and {15, 20}, not the rest of {8, 16}.
  const Case cases[] = {
      {"nothing changes: nothing read again", true, 20, {}, {}, {{0, 8}, {8, 16}, {16, 20}}, {}},
      {"without a survey every batch is read", false, 20, {}, {}, {}, {{0, 8}, {8, 16}, {16, 20}}},
      {"a write: the rest of the batch and every later one read", true, 20, {}, {3},
       {{0, 8}}, {{4, 8}, {8, 16}, {16, 20}}},
      {"a later write: the batches before it from the survey", true, 20, {}, {10},
       {{0, 8}, {8, 16}}, {{11, 15}, {15, 20}}},
      {"a folder made or a partial file removed counts as a change", true, 12, {2}, {},
       {{0, 8}}, {{2, 6}, {6, 12}}},
      {"a write at a batch's end: the next batch read", true, 16, {}, {7}, {{0, 8}}, {{8, 16}}},
  };
  for (const Case& c : cases) {
    const SurveyedTrace trace = run_surveyed(c.have_survey, c.count, 8, 8, c.prepare_changes, c.decide_changes);
    EXPECT_EQ(trace.surveyed, c.surveyed) << c.what;
    EXPECT_EQ(trace.read, c.read) << c.what;
    EXPECT_TRUE(trace.decided_on_stale_survey.empty()) << c.what;
  }
}

}  // namespace
}  // namespace korvalin
