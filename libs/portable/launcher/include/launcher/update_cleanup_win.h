// Registering a verified update file ("korvalin-verified-*.exe") for deletion at restart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvalin {

// Asks Windows to delete the running launcher's own file at the next restart. `own_path`
// is that file as own_module_path gave it, or nothing, with `path_error` the system's
// reason, when it could not. Called only when the run's plan says the file is a verified
// update file or cannot be told. Writes at most one line to standard error.
void schedule_verified_update_cleanup(const std::optional<std::wstring>& own_path, std::uint32_t path_error);

}  // namespace korvalin
