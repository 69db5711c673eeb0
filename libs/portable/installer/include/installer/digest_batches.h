// Which installed files a refresh digests together: entries are still decided one by one in
// package order, each with a digest of its target that no step of this run can have changed
// since it was computed, but the digests are read a batch of consecutive entries at a time.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace korvalin {

// A batch of digests to compute: the targets of the entries first .. last-1, taken from a
// survey made before the run (`surveyed`) or read from the files.
struct DigestBatch {
  std::size_t first = 0;
  std::size_t last = 0;
  bool surveyed = false;
};

// The schedule of the digests of entries 0 .. count-1, kept beside a loop that takes the
// entries in order:
//
//   for each entry i:
//     if a step before its digest changed the file system: changed_from(i);
//     if (needs(i)) compute next_batch(i);
//     decide entry i on its digest;
//     if that changed the file system: changed_from(i + 1);
//
// Two names can be one file (letter case, short names, a name given twice), so a change makes
// every later digest stale: needs() is true for an entry whose digest is stale or not computed
// yet, and no stale digest is ever decided on. The first batch is `first_width` wide; a batch
// halves when a change leaves digests of it unused (a run that writes most files then reads
// each about once) and doubles when it ends without a change, always between 1 and `widest`.
// With `have_survey`, the batches come from the survey until the first change of the run, and
// are read from then on.
class DigestBatches {
 public:
  DigestBatches(std::size_t count, std::size_t first_width, std::size_t widest, bool have_survey = false);

  // True when entry i's digest must be computed (by next_batch(i)) before it is decided on.
  bool needs(std::size_t i) const { return i < first_ || i >= current_end_; }

  // The batch that starts at entry i, now counted as computed.
  DigestBatch next_batch(std::size_t i);

  // The file system changed: the digests of entries i and later are stale.
  void changed_from(std::size_t i);

 private:
  std::size_t count_;
  std::size_t widest_;
  std::size_t width_;
  std::size_t first_ = 0;
  std::size_t last_ = 0;         // the end of the last batch
  std::size_t current_end_ = 0;  // the end of its digests that are still current
  bool started_ = false;         // a batch was computed
  bool changed_ = false;         // the file system changed since the last batch began
  bool surveyed_;                // the survey still stands in for the files
};

// The order in which to read a batch's files, as positions in `sizes`: the largest first,
// ties in their given order. Multi-buffer lanes finish a batch soonest that way: the long
// files run side by side, and the short ones fill the lanes that end early. The sizes need
// only be in proportion to the files' (the sizes of their compressed streams will do).
std::vector<std::size_t> largest_first(std::span<const std::size_t> sizes);

}  // namespace korvalin
