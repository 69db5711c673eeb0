// Writing korvalin.log (launcher/run_log.h) into the install folder.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "launcher/run_log.h"

namespace korvalin {

// The system clock's present moment in UTC.
UtcTime utc_now();

// Adds the run's `entry` to korvalin.log in `folder`, which must be the launcher's: appended
// with one write while the file stays within LOG_LIMIT, otherwise the file is rewritten as
// trimmed_log makes it (to LOG_TRIM_SIZE). The file is opened without following a link and only as a plain
// file of one name (open_plain_file), so a link or a second name of another file is never
// written through; a missing folder is not made. Shared with readers only: a run writing
// at the same moment drops its own entry rather than mixing the two. Prints nothing. Fails
// with kind in_use while another run or program holds the file, not_found when the folder
// is missing, failed when the name is not one plain file, system (with the code) when a
// read or write fails; the entry is then written partly or not at all, nothing else changed.
Result<void> write_run_log(const std::wstring& folder, std::string_view entry);

}  // namespace korvalin
