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
// setting `splash_shown` first (it is never set back). The folder is named by `app_id`
// when it is not empty (install_folder_name), and meta.toml records it; a folder whose
// meta.toml records another app id (or one where `app_id` is empty, or none where it is
// not) is left as it is. Returns the full path of the program to start, or nothing when
// Local AppData is unavailable or the folder is not the launcher's (one line printed).
std::optional<std::wstring> install_package(Package package, const InstallPlan& plan, bool& splash_shown,
                                            std::string_view builtin_meta, std::string_view app_id = {});

}  // namespace korvalin
