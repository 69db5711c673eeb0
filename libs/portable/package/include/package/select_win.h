// Choosing the package of a run: the "KVPKG" resource merged over the built-in package.
#pragma once

#include "common/result.h"
#include "package/package.h"

namespace korvalin {

// Looks up the RT_RCDATA resource "KVPKG" of the running executable and merges it over
// `builtin_package`. Errors: "KVPKG resource is invalid", "KVPKG resource has no
// executable", "bin file is not valid!". Prints nothing.
Result<Package> select_package(ByteView builtin_package);

}  // namespace korvalin
