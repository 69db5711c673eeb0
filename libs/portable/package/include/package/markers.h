// The names by which a launcher executable carries its package and its settings: the
// launcher reads them, kvpack writes and finds them, the build puts the built-in package
// behind its marker (cmake/launcher.cmake reads BUILTIN_PACKAGE_MARKER from this file).
#pragma once

#include <string_view>

namespace korvalin {

// The package resource (package.h's format), under the type RT_RCDATA, merged over the
// built-in package (select_win.h). A NUL follows it: Win32 calls take it.
inline constexpr std::u16string_view PACKAGE_RESOURCE_NAME = u"KVPKG";

// The settings record (launcher_settings.h), under the type RT_RCDATA. A NUL follows it.
inline constexpr std::u16string_view SETTINGS_RESOURCE_NAME = u"KVSETTINGS";

// In front of the built-in package in the launcher's read-only data, at a 16-byte
// boundary, followed by the package's length (a little-endian u64) and the package: how
// kvpack finds the built-in package of a built launcher (the launcher itself reaches it
// through linker symbols).
inline constexpr std::string_view BUILTIN_PACKAGE_MARKER = "kvpkg-builtin-v1";

}  // namespace korvalin
