// Merging the package resource (the overlay) over the built-in package. Portable: the
// resource lookup itself is in select_win.cpp.
#pragma once

#include <optional>
#include <string_view>

#include "common/result.h"
#include "package/package.h"

namespace korvalin {

inline constexpr std::string_view OVERLAY_INVALID_ERROR = "KVPKG resource is invalid";
inline constexpr std::string_view OVERLAY_NO_EXECUTABLE_ERROR = "KVPKG resource has no executable";
inline constexpr std::string_view BUILTIN_INVALID_ERROR = "bin file is not valid!";
inline constexpr std::string_view NO_APPLICATION_ERROR =
    "this launcher carries no application: attach a package with kvpack attach <launcher.exe> <package> -o <out.exe>";

// True when `package` names a program to start: its executable is not empty or White_Space
// only. The bare stub's package names none.
bool carries_application(const Package& package);

// The Package of a run. `overlay` holds the resource's bytes when the resource is present
// (nothing when it is absent); `builtin` the built-in package. The overlay is checked
// completely (it must parse and its executable must not be empty or White_Space only)
// before the built-in package is parsed. Then: the executable is the overlay's (untrimmed)
// or the built-in one's; when the executables' keys differ, the built-in entries with the
// built-in executable's key take the overlay's executable text as their name; built-in
// entries whose key equals the key of any overlay entry are dropped and all overlay
// entries follow in overlay order; `overlay_names` lists the overlay entries' names.
// The entries view both blocks, which must outlive the result.
Result<Package> merge_packages(std::optional<ByteView> overlay, ByteView builtin);

}  // namespace korvalin
