// Which installed files a refresh will replace, known before it changes anything, so that a
// refresh that cannot replace them all can leave the folder as it is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/digest_batches.h"
#include "package/package.h"

namespace korvalin {

// The entries whose existing target a refresh replaces, as positions in `entries`: those
// with a digest text in `found` (per entry; nothing for a missing target or a name that is
// not written) that differs from the entry's MD5 text as the refresh compares them (the
// text itself, invalid UTF-8 replaced). The entries whose key is the program's
// (`executable`, compared by entry_key) come first, then the others, each group in package
// order. A missing target is written, not replaced, and is not among them.
std::vector<std::size_t> replaced_entries(const std::vector<PackageEntry>& entries,
                                          const std::vector<std::optional<std::string>>& found,
                                          std::string_view executable);

// The first of `order` for which `in_use(position)` is true; nothing when none is. Stops at
// the first: the files after it are never asked about.
template <class InUse>
std::optional<std::size_t> first_in_use(const std::vector<std::size_t>& order, InUse&& in_use) {
  for (std::size_t position : order)
    if (in_use(position)) return position;
  return std::nullopt;
}

// decide_in_batches (same arguments), where the digests of a survey taken before the run
// stand in for the targets' own until the run first changes the file system:
// `surveyed(first, last)` takes the survey's for a batch, `digest(first, last)` reads the
// files. Once prepare or decide has reported a change, every later batch is read, since
// two names can be one file. Without a survey (`have_survey` false) every batch is read.
template <class Surveyed, class Digest, class Prepare, class Decide>
void decide_in_batches_surveyed(bool have_survey, std::size_t count, std::size_t first_width, std::size_t widest,
                                Surveyed&& surveyed, Digest&& digest, Prepare&& prepare, Decide&& decide) {
  bool changed = !have_survey;
  decide_in_batches(
      count, first_width, widest,
      [&](std::size_t first, std::size_t last) {
        if (changed)
          digest(first, last);
        else
          surveyed(first, last);
      },
      [&](std::size_t i) {
        const bool c = prepare(i);
        changed = changed || c;
        return c;
      },
      [&](std::size_t i) {
        const bool c = decide(i);
        changed = changed || c;
        return c;
      });
}

}  // namespace korvalin
