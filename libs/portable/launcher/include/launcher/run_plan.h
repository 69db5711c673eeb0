// The plan of one launcher run: every run mode, decided once from the split command line
// and the launcher's file name (decide_run_plan in launcher/command_line.h), then handed
// to the steps that act on it, each taking the part it needs as one record.
//
// The installer's part, InstallPlan, lives with the installer (installer/install_plan.h),
// which may not include launcher headers. Plain data, no Win32 type.
#pragma once

#include <string>

#include "installer/install_plan.h"

namespace korvalin {

// The arguments the installed program gets.
enum class ChildMode {
  plain,          // the user's arguments, unchanged and in order
  install,        // "--install" alone
  quick_support,  // "--quick_support" alone
};

// What the start of the installed program takes from the plan. Its variables:
// KORVALIN_APPNAME is always `app_name`; SET_FOREGROUND_WINDOW=1 is added only after a
// splash was shown, which the install's result tells, not the plan.
struct LaunchPlan {
  ChildMode child_mode = ChildMode::plain;
  std::u16string app_name;  // the launcher's file name as the system reports it; empty when unknown
};

struct RunPlan {
  // The name tests, made only when the run has no user arguments and the launcher's
  // settings leave name modes on; both may hold, and then the install variant wins.
  bool install_named = false;        // the started name, lower-cased, ends with "install.exe"
  bool quick_support_named = false;  // ... holds "-qs-", "-qs.exe" or "_qs.exe"
  // "--update" comes first, and the launcher's file is a verified update file or cannot be
  // told (the cleanup step then reports that it cannot find its file).
  bool update_cleanup = false;
  InstallPlan install;
  LaunchPlan launch;
};

}  // namespace korvalin
