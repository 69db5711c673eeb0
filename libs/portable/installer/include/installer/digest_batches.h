// The order of a refresh's work when the digests of several installed files are computed
// together: entries are still decided one by one in package order, each with a digest of
// its target that no step of this run can have changed since it was computed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvalin {

// Decides the entries 0 .. count-1 in order, their targets' digests computed a batch of
// consecutive entries at a time:
//   digest(first, last)  computes the digests of the entries first .. last-1;
//   prepare(i) -> bool   the steps before entry i's digest is looked at; true when they
//                        changed the file system (its digest and the later ones are stale);
//   decide(i) -> bool    decides entry i with its digest; true when it changed the file
//                        system (the digests of the later entries are stale).
// Two names can be one file (letter case, short names, a name given twice), so a change
// makes every later digest of the batch stale: the next batch starts at the first entry
// whose digest is stale, and no stale digest is ever decided on. prepare and decide run
// once per entry, prepare first. The first batch is `first_width` wide; a batch halves
// when a change leaves digests unused (a run that writes most files then reads each about
// once) and doubles when it ends without a change, always between 1 and `widest`.
template <class Digest, class Prepare, class Decide>
void decide_in_batches(std::size_t count, std::size_t first_width, std::size_t widest, Digest&& digest,
                       Prepare&& prepare, Decide&& decide) {
  widest = std::max<std::size_t>(widest, 1);
  std::size_t width = std::clamp<std::size_t>(first_width, 1, widest);
  std::size_t prepared = SIZE_MAX;  // the entry whose prepare cut the last batch short
  for (std::size_t first = 0; first < count;) {
    const std::size_t last = std::min(count, first + width);
    digest(first, last);
    std::size_t next = last;
    bool changed = false;
    for (std::size_t i = first; i < last && !changed; ++i) {
      if (i != prepared && prepare(i)) {
        prepared = i;
        next = i;
        changed = true;
      } else if (decide(i)) {
        next = i + 1;
        changed = true;
      }
    }
    if (next < last)
      width = std::max<std::size_t>(width / 2, 1);
    else if (!changed)
      width = std::min(width * 2, widest);
    first = next;
  }
}

// The order in which to read a batch's files, as positions in `sizes`: the largest first,
// ties in their given order. Multi-buffer lanes finish a batch soonest that way: the long
// files run side by side, and the short ones fill the lanes that end early. The sizes need
// only be in proportion to the files' (the sizes of their compressed streams will do).
std::vector<std::size_t> largest_first(std::span<const std::size_t> sizes);

}  // namespace korvalin
