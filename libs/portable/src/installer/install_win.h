// Installing a package into the per-user folder under Local AppData.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "package/package.h"

namespace korvalin {

// The current user's Local AppData folder (FOLDERID_LocalAppData); nothing when the system
// cannot tell it.
std::optional<std::wstring> local_app_data();

// Brings the install folder in line with `package` (full install or refresh, decided by the
// stamp of `builtin_meta` and the folder's meta.toml), starting the splash thread on a full
// install without arguments (setting `splash_shown` first). Returns the full path of the
// program to start, or nothing when Local AppData is unavailable.
std::optional<std::wstring> install_package(Package package, bool force_full, std::size_t argument_count,
                                            bool& splash_shown, std::string_view builtin_meta);

}  // namespace korvalin
