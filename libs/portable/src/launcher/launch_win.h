// Starting the installed program.
#pragma once

#include <string>
#include <vector>

namespace korvalin {

// Starts `program_path` without a console and without waiting for it: the user's arguments
// (or "--install" / "--quick_support" for the named variants), SET_FOREGROUND_WINDOW when
// the splash was shown, KORVALIN_APPNAME always. Prints "executing ", the version lines and,
// only when the splash was shown, a failure diagnostic. Never fails towards its caller.
void launch_installed_program(const std::wstring& program_path, const std::vector<std::string>& user_arguments,
                              bool install_named, bool quick_support_named, bool splash_shown);

}  // namespace korvalin
