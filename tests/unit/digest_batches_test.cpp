// The digests of a refresh: every entry decided on a digest computed after the last change
// this run made; batches as wide as allowed while nothing changes, narrower after changes
// that left digests unused.
#include "installer/digest_batches.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvalin {
namespace {

using Batches = std::vector<std::pair<std::size_t, std::size_t>>;

// What a run of a refresh's loop did with DigestBatches, with the file system's changes
// counted so that a stale digest can be told from a fresh one.
struct Trace {
  Batches batches;
  std::vector<std::string> stale;  // entries decided on a digest older than the last change
  std::size_t digests = 0;
};

// The loop of a refresh: before entry i's digest a step may change the file system
// (`prepare_changes`), and deciding entry i may change it (`decide_changes`).
Trace run(std::size_t count, std::size_t first_width, std::size_t widest, const std::set<std::size_t>& prepare_changes,
          const std::set<std::size_t>& decide_changes) {
  Trace trace;
  std::size_t changes = 0;
  std::vector<std::size_t> digested_at(count, SIZE_MAX);  // the change count when digested
  DigestBatches batches(count, first_width, widest);
  for (std::size_t i = 0; i < count; ++i) {
    if (prepare_changes.contains(i)) {
      ++changes;
      batches.changed_from(i);
    }
    if (batches.needs(i)) {
      const DigestBatch batch = batches.next_batch(i);
      EXPECT_FALSE(batch.surveyed);
      EXPECT_EQ(batch.first, i);
      trace.batches.emplace_back(batch.first, batch.last);
      for (std::size_t k = batch.first; k < batch.last; ++k) digested_at[k] = changes;
      trace.digests += batch.last - batch.first;
    }
    if (digested_at[i] != changes) trace.stale.push_back(std::to_string(i));
    if (decide_changes.contains(i)) {
      ++changes;
      batches.changed_from(i + 1);
    }
  }
  return trace;
}

std::set<std::size_t> every(std::size_t count) {
  std::set<std::size_t> all;
  for (std::size_t i = 0; i < count; ++i) all.insert(i);
  return all;
}

struct Case {
  const char* what;
  std::size_t count;
  std::size_t first_width;
  std::size_t widest;
  std::set<std::size_t> prepare_changes;
  std::set<std::size_t> decide_changes;
  Batches batches;
};

TEST(DigestBatches, EveryEntryOnAFreshDigest) {
  const Case cases[] = {
      {"nothing to decide", 0, 8, 8, {}, {}, {}},
      {"nothing changes: full batches", 20, 8, 8, {}, {}, {{0, 8}, {8, 16}, {16, 20}}},
      {"a width of 0 counts as 1", 3, 0, 0, {}, {}, {{0, 1}, {1, 2}, {2, 3}}},
      {"starting narrow: batches double while nothing changes", 20, 1, 8, {}, {},
       {{0, 1}, {1, 3}, {3, 7}, {7, 15}, {15, 20}}},
      {"a first width beyond the widest counts as the widest", 10, 50, 4, {}, {}, {{0, 4}, {4, 8}, {8, 10}}},
      {"a write in the middle: the rest digested again, the next batch narrower",
       20, 8, 8, {}, {3}, {{0, 8}, {4, 8}, {8, 16}, {16, 20}}},
      {"a write at a batch's end leaves nothing stale and the width as it was",
       16, 8, 8, {}, {7}, {{0, 8}, {8, 16}}},
      {"a change before a decision: that entry is digested again too",
       12, 8, 8, {2}, {}, {{0, 8}, {2, 6}, {6, 12}}},
      {"a change before the first digest: nothing read is stale", 6, 4, 4, {0}, {}, {{0, 4}, {4, 6}}},
      {"a change before a batch's first entry, after a write", 8, 4, 4, {2}, {1},
       {{0, 4}, {2, 4}, {4, 8}}},
      {"prepare and decide both change one entry", 6, 4, 4, {1}, {1}, {{0, 4}, {1, 3}, {2, 3}, {3, 5}, {5, 6}}},
      {"a name given twice, the first written (two names of one file)",
       4, 8, 8, {}, {0}, {{0, 4}, {1, 4}}},
      {"a fresh folder, every entry written: one digest each", 5, 1, 8, {}, {0, 1, 2, 3, 4},
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}},
  };
  for (const Case& c : cases) {
    const Trace trace = run(c.count, c.first_width, c.widest, c.prepare_changes, c.decide_changes);
    EXPECT_EQ(trace.batches, c.batches) << c.what;
    EXPECT_EQ(trace.stale, std::vector<std::string>{}) << c.what;
  }
}

// A run that writes every file (a refresh of a damaged or new folder) narrows its batches
// to one entry at once, so that it reads each file about once rather than `widest` times.
TEST(DigestBatches, WritingEveryEntryDigestsEachAboutOnce) {
  for (std::size_t widest : {1u, 4u, 8u, 32u}) {
    for (std::size_t count : {1u, 7u, 300u}) {
      const Trace written = run(count, widest, widest, {}, every(count));
      EXPECT_EQ(written.stale, std::vector<std::string>{}) << widest << " " << count;
      EXPECT_LE(written.digests, count + 2 * widest) << widest << " " << count;
      for (const auto& [first, last] : written.batches) EXPECT_LE(last - first, widest) << widest << " " << count;
      // A new folder per entry: each prepare changes the file system, then each decision.
      const Trace fresh = run(count, widest, widest, every(count), every(count));
      EXPECT_EQ(fresh.stale, std::vector<std::string>{}) << widest << " " << count;
      EXPECT_LE(fresh.digests, 2 * count + 2 * widest) << widest << " " << count;
    }
  }
}

// Scattered writes: batches shrink after a cut and grow back while nothing changes, never
// past `widest`, and no decision sees a stale digest.
TEST(DigestBatches, WidthFollowsTheChanges) {
  std::set<std::size_t> scattered;
  for (std::size_t i = 5; i < 400; i += 37) scattered.insert(i);
  const Trace trace = run(400, 32, 32, {}, scattered);
  EXPECT_EQ(trace.stale, std::vector<std::string>{});
  std::size_t widest_seen = 0;
  for (const auto& [first, last] : trace.batches) widest_seen = std::max(widest_seen, last - first);
  EXPECT_EQ(widest_seen, 32u);
  // Each write leaves at most the rest of its batch unused.
  EXPECT_LE(trace.digests, 400 + scattered.size() * 31);
  EXPECT_GT(trace.digests, 400u);
}

TEST(LargestFirst, DescendingSizesTiesInTheirOrder) {
  struct Order {
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> order;
  };
  const Order cases[] = {
      {{}, {}},
      {{7}, {0}},
      {{1, 2, 3}, {2, 1, 0}},
      {{5, 9, 5, 0, 9, 5}, {1, 4, 0, 2, 5, 3}},
      {{0, 0, 0}, {0, 1, 2}},
  };
  for (const Order& c : cases) EXPECT_EQ(largest_first(c.sizes), c.order) << c.sizes.size();
}

}  // namespace
}  // namespace korvalin
