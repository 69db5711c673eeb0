// Writing the package's files into the install folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/reserved_names.h"
#include "package/package.h"

namespace korvalin {

// What a folder is expected to hold before extraction: nothing (just created or emptied,
// so every target is missing) or an earlier install of the package (most targets current).
// Only the cost of the digests depends on it, not what is written or printed.
enum class FolderState { fresh, installed };

// For each entry in order: target = `folder` + '\' + the entry's path text as stored.
// A target whose MD5 digest text equals the entry's MD5 text is left alone ("skip "
// + path text); a differing one is announced ("writing " + target, then "<expected> ->
// <found>") and replaced through PARTIAL_FILE_NAME; a missing one is written in place
// without a line, its missing parent folders created. The content is decoded and written
// in pieces and hashed on the way. A failure leaves the target as it was: a stream that
// does not decode (no line), content whose digest differs from the MD5 text ("damaged
// entry ..." on standard error), a write or rename that fails ("failed to write ..."). A
// name that could leave the folder is not written ("skipping unsafe path "). Never fails:
// every problem of one entry is passed over and the next entry follows. The targets are
// digested several at a time on this thread (see DigestBatches), each decision made on a
// digest taken after the last change this run made in the folder. `surveyed`, when given, holds a digest
// text per entry taken before this run changed anything in the folder (see
// survey_refresh): those stand in for the targets' own until the first change of the run.
void extract_entries(const std::wstring& folder, const std::vector<PackageEntry>& entries,
                     FolderState state = FolderState::installed,
                     const std::vector<std::optional<std::string>>* surveyed = nullptr);

}  // namespace korvalin
