// The launcher's run: one pass from the command line to the started program.
#pragma once

#include <string_view>

#include "package/package.h"

namespace korvalin {

// Runs the launcher with the package and meta text built into the executable. Returns the
// process exit status: 1 when no package can be used, 0 otherwise.
int run_launcher(ByteView builtin_package, std::string_view builtin_meta);

}  // namespace korvalin
