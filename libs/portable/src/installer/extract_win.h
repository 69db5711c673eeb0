// Writing the package's files into the install folder.
#pragma once

#include <string>
#include <vector>

#include "package/package.h"

namespace korvalin {

// For each entry in order: target = `folder` + '\' + the entry's path text as stored.
// A target whose MD5 digest text equals the entry's MD5 text is left alone ("skip "
// + path text); a differing one is announced ("writing " + target, then "<expected> ->
// <found>") and rewritten; a missing one is written without a line, its missing parent
// folders created. A name that could leave the folder is not written ("skipping unsafe
// path " on standard error). A stream that does not decode leaves its target as it was.
// Never fails: every problem of one entry is passed over and the next entry follows.
void extract_entries(const std::wstring& folder, const std::vector<PackageEntry>& entries);

}  // namespace korvalin
