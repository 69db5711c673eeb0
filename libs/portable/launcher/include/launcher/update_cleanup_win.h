// Registering a verified update file ("korvalin-verified-*.exe") for deletion at restart.
#pragma once

#include <string>

#include "common/result.h"

namespace korvalin {

// Asks Windows to delete the running launcher's own file at the next restart. `own_path`
// is that file as own_module_path gave it, or its failure. Called only when the run's plan
// says the file is a verified update file or cannot be told. Prints nothing; fails (kind
// system, the system's code) when the file is unknown or Windows refuses, with the text
// cleanup_failure_line makes (its line break included) for the caller to print.
Result<void> schedule_verified_update_cleanup(const Result<std::wstring>& own_path);

}  // namespace korvalin
