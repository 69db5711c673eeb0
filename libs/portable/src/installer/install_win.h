// Installing a package into the per-user folder under Local AppData.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/run_plan.h"
#include "package/package.h"

namespace korvalin {

// The current user's Local AppData folder (FOLDERID_LocalAppData); nothing when the system
// cannot tell it.
std::optional<std::wstring> local_app_data();

// Brings the install folder in line with `package`: a full install when `plan.force_full`,
// otherwise full install or refresh as the stamp of `builtin_meta` and the folder's
// meta.toml decide. A full install starts the splash thread when `plan.splash_allowed`,
// setting `splash_shown` first (it is never set back). Returns the full path of the
// program to start, or nothing when Local AppData is unavailable.
std::optional<std::wstring> install_package(Package package, const InstallPlan& plan, bool& splash_shown,
                                            std::string_view builtin_meta);

}  // namespace korvalin
