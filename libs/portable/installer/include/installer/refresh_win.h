// What a refresh finds in the install folder before it changes anything: the digests of the
// installed files, and whether every file it would replace can be replaced.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/package.h"

namespace korvalin {

struct RefreshSurvey {
  // Per entry of the package: its target's digest text as existing_file_digest_texts gives
  // it; nothing for a missing target and for a name that is not written (see
  // safe_relative_components).
  std::vector<std::optional<std::string>> found;
  // The first entry (the program's first, then in package order; see replaced_entries)
  // whose existing target the refresh would replace but cannot, since it is in use; nothing
  // when every one can be replaced.
  std::optional<std::size_t> in_use;
};

// Digests every entry's target below `folder` (all of them at once, largest first), then
// asks of each target it would replace whether it is in use (file_in_use), stopping at the
// first that is. Changes nothing.
RefreshSurvey survey_refresh(const std::wstring& folder, const std::vector<PackageEntry>& entries,
                             std::string_view executable);

// True when the file at `path` cannot be replaced now because it is in use: a running
// program, or a file that another process holds open without sharing writing or deletion.
// A read-only file, a folder, a file this user may not open for writing and a missing one
// are not in use: replacing them fails or succeeds for reasons of their own. Opens the file
// for writing and deletion with every kind of sharing, and closes it again untouched.
bool file_in_use(const std::wstring& path);

}  // namespace korvalin
