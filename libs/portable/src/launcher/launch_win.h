// Starting the installed program.
#pragma once

#include <string>
#include <vector>

#include "common/run_plan.h"

namespace korvalin {

// Starts `program_path` without a console and without waiting for it, with the arguments
// and variables that `plan` and `splash_shown` (the installer's result) call for
// (child_arguments, child_environment_changes). Prints "executing ", the version lines and,
// only when the splash was shown, a failure diagnostic. Never fails towards its caller.
void launch_installed_program(const std::wstring& program_path, const std::vector<std::string>& user_arguments,
                              const LaunchPlan& plan, bool splash_shown);

}  // namespace korvalin
