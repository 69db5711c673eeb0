// Registering a verified update file ("korvalin-verified-*.exe") for deletion at restart.
#pragma once

namespace korvalin {

// Looks at the running launcher's own file; when its name marks a verified update file,
// asks Windows to delete it at the next restart. Writes at most one line to standard error.
void schedule_verified_update_cleanup();

}  // namespace korvalin
