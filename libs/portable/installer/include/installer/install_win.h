// Installing a package into the per-user folder under Local AppData.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/run_failure.h"
#include "common/run_plan.h"
#include "package/package.h"

namespace korvalin {

// What install_package found out about the install folder, for the run's log and the
// message of a run that starts nothing.
struct InstallReport {
  std::wstring folder;                    // the install folder; empty until it is known
  bool folder_is_own = false;             // it is the launcher's (or was missing): its log may go there
  RunFailure failure = RunFailure::none;  // why no program path came back
};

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
// `report` is filled in on the way (see InstallReport).
std::optional<std::wstring> install_package(Package package, const InstallPlan& plan, bool& splash_shown,
                                            std::string_view builtin_meta, std::string_view app_id,
                                            InstallReport& report);

}  // namespace korvalin
