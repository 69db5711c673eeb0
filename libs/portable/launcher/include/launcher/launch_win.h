// Starting the installed program.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "launcher/run_plan.h"

namespace korvalin {

// Starts `program_path` without a console and without waiting for it, with the arguments
// and variables that `plan` and `splash_shown` (the installer's result) call for
// (child_arguments, child_environment_changes). Prints "executing ", the version lines and,
// only when the splash was shown, a failure diagnostic. A failed start fails with kind
// system, the system's error code and its text (os_error_text); the run ends as after a
// start, and the caller may tell the person.
Result<void> launch_installed_program(const std::wstring& program_path, const std::vector<std::string>& user_arguments,
                                      const LaunchPlan& plan, bool splash_shown);

}  // namespace korvalin
