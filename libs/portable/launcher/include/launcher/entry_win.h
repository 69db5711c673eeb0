// The launcher's run: one pass from the command line to the started program.
#pragma once

#include <string_view>

#include "package/package.h"

namespace korvalin {

// Runs the launcher with the package and meta text built into the executable. Returns the
// process exit status (launcher/exit_status.h): 1 when no package can be used, 3 when the
// splash thread of a full install cannot be created (after "failed to spawn thread: ..."), 0
// otherwise. The run's lines go to
// korvalin.log in an install folder of the launcher's; a run that starts nothing and has no
// standard error shows a message box (launcher/failure_box.h) before it returns.
int run_launcher(ByteView builtin_package, std::string_view builtin_meta);

}  // namespace korvalin
