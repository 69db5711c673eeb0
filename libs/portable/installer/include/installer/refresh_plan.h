// Which installed files a refresh will replace, known before it changes anything, so that a
// refresh that cannot replace them all can leave the folder as it is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace korvalin
