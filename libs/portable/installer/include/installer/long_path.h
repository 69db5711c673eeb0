// The `\\?\` form of a Windows path. The system takes a path in that form as it stands: no
// MAX_PATH limit of 260 characters, but also none of the reading that other paths get (no
// `.` or `..` resolved, no '/' read as '\', no trailing dots or blanks trimmed). So the
// form is taken only of a path that is absolute and normalised already, where both name
// the same file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvalin {

// `full` in the `\\?\` form: `\\?\C:\dir\file` for `C:\dir\file`, `\\?\UNC\server\share\file`
// for `\\server\share\file`; a path already in that form (`\\?\` at its start) as it is.
// Nothing for any other path: one that is relative, rooted without a drive (`\dir`), on a
// drive without a root (`C:dir`), a device path (`\\.\`), one with a '/', with an empty
// component (doubled separators), a `.` or `..` component, or a last component ending in a
// dot or a blank (Windows trims those when it reads the path, the `\\?\` form would not).
// A single trailing separator is kept.
std::optional<std::u16string> verbatim_path(std::u16string_view full);

}  // namespace korvalin
