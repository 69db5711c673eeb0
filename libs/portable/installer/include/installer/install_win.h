// Installing a package into the per-user folder under Local AppData.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "installer/install_plan.h"
#include "package/package.h"

namespace korvalin {

// Why install_package gives no program to start.
enum class InstallFailure {
  none,                 // a program path came back
  no_local_app_data,    // Windows names no Local AppData folder for the user; nothing touched
  foreign_folder,       // the folder holds another program's or application's files; left as it is
  meta_in_use,          // another program holds the folder's meta.toml open; left as it is
  unsafe_program_path,  // the package's program path leaves the folder, found after the install or refresh
  no_splash_thread,     // the splash thread could not be created; the folder not touched yet
};

// What install_package did. `program` is empty exactly when `failure` is not none, and then
// `failure_text` is the one line (no line break) that says why, for standard error: the
// installer prints no failure of its own. `folder` and `folder_is_own` hold what was found
// before the install stopped, for the run's log and the message of a run that starts nothing.
struct InstallOutcome {
  std::wstring program;                           // full path of the program to start
  InstallFailure failure = InstallFailure::none;  // why `program` is empty
  std::string failure_text;                       // e.g. "not found data local dir"; empty when none
  std::uint32_t system_code = 0;                  // the system error of no_splash_thread, else 0
  std::wstring folder;                            // the install folder; empty until it is known
  bool folder_is_own = false;  // it is the launcher's (or was missing): its log may go there
  bool splash_shown = false;   // the splash was asked for (a full install with the splash allowed)
};

// The current user's Local AppData folder (FOLDERID_LocalAppData). Fails with kind
// not_found (`code` the HRESULT, 0 when shell32 lacks the call) when the system cannot tell it.
Result<std::wstring> local_app_data();

// Brings the install folder in line with `package`: a full install when `plan.force_full`,
// otherwise full install or refresh as the stamp of `builtin_meta` and the folder's
// meta.toml decide. A full install starts the splash thread when `plan.splash_allowed`
// (`splash_shown` then set, even when the thread could not be created). The folder is named
// by `app_id` when it is not empty (install_folder_name), and meta.toml records it; a folder
// whose meta.toml records another app id (or one where `app_id` is empty, or none where it
// is not) is left as it is. Never ends the process; each failure is one InstallFailure of the
// outcome, as listed there. Failures of single files while extracting are printed on the way
// and do not fail the install.
InstallOutcome install_package(Package package, const InstallPlan& plan, std::string_view builtin_meta,
                               std::string_view app_id);

}  // namespace korvalin
