// The launcher's command line: splitting it into an argument vector, and the plan of the
// run taken from the arguments, the name the launcher was started under and its file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/run_plan.h"

namespace korvalin {

struct ArgumentVector {
  std::string program_name;                 // first token, quotes removed (UTF-8)
  std::vector<std::string> user_arguments;  // the rest, in order (UTF-8)
};

// Splits a process command line as GetCommandLineW gives it (NUL-terminated, may be null).
// The program name follows the rules Windows uses for it (quotes toggle, no escapes); the
// arguments follow the C runtime's rules (backslash runs before quotes, "" inside quotes).
// When the line is null or empty, the vector holds `own_module_path` alone. Unpaired
// surrogates become U+FFFD.
ArgumentVector split_command_line(const char16_t* command_line, std::u16string_view own_module_path);

// The plan of a run (see launcher/run_plan.h) from the split command line and the launcher's
// file name as the system reports it (`launcher_file_name`; nothing when the system cannot
// tell it). The name tests look at `program_name`, the name the launcher was started under;
// the update check and KORVALIN_APPNAME at the file name. Decisions:
// - install_named / quick_support_named: `name_modes` (the launcher's settings allow the
//   name tests), no user arguments, and the lower-cased program name ends with
//   "install.exe" / holds "-qs-", "-qs.exe" or "_qs.exe";
// - force_full: install_named, or any user argument is exactly "--silent-install";
// - splash_allowed: no user arguments;
// - child mode: install when install_named, else quick support when quick_support_named,
//   else plain;
// - update_cleanup: the first user argument is exactly "--update", and the file name is
//   unknown or passes is_verified_update_file_name.
RunPlan decide_run_plan(const ArgumentVector& args, std::optional<std::u16string_view> launcher_file_name,
                        bool name_modes = true);

}  // namespace korvalin
