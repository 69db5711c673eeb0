// Starting the installed program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/run_plan.h"

namespace korvalin {

// Starts `program_path` without a console and without waiting for it, with the arguments
// and variables that `plan` and `splash_shown` (the installer's result) call for
// (child_arguments, child_environment_changes). Prints "executing ", the version lines and,
// only when the splash was shown, a failure diagnostic. Returns nothing when the program
// was started, otherwise the system's error code of the failed start (the run ends as after
// a start; the caller may tell the person).
std::optional<std::uint32_t> launch_installed_program(const std::wstring& program_path,
                                                      const std::vector<std::string>& user_arguments,
                                                      const LaunchPlan& plan, bool splash_shown);

}  // namespace korvalin
