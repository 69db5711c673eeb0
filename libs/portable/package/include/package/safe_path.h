// How Windows reads and compares a relative path, and the one rule that keeps a package
// entry or a recorded name inside the install folder. Extraction and the removal of dropped
// files both go through `safe_relative_components`, so what one may write the other may
// delete; kvpack refuses to pack what it refuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalin {

enum class ComponentKind { current, parent, normal };

struct PathComponent {
  ComponentKind kind;
  std::string_view text;
};

// A path split the way Windows splits it. `prefix` is a drive ("C:"), a UNC share
// ("//server/share") or a device or namespace prefix ("//./NAME", "//?/NAME"); `rooted`
// is a separator right after it (or at the start). Empty components between separators
// are passed over.
struct SplitPath {
  std::string_view prefix;
  bool rooted = false;
  std::vector<PathComponent> components;
};

// Splits `path` after every '\' has been replaced by '/' (the caller does that, so the
// views can point into its text).
SplitPath split_windows_path(std::string_view slashed);

// True for a name Windows opens as a device in any folder: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1-COM9, LPT1-LPT9 and COM or LPT followed by a superscript one, two or three,
// in any letter case, also followed by an extension or by dots and spaces.
bool is_reserved_device_name(std::string_view component);

// The normal components of a relative name (with '\' read as '/'), `.` components passed
// over: the one rule for the names of package entries and the names recorded in meta.toml,
// so that every name the launcher writes or deletes is one file of a real Windows folder,
// under exactly that name, inside the install folder. Nothing when the name
// - could reach outside the folder or name a device: a prefix (drive, UNC, device, "//?/",
//   the NT namespace), a root, a `..` component, or a reserved device name;
// - holds a character Windows cannot hold in a name: U+0000 to U+001F (a NUL ends the
//   text at every Windows call, a line break would split a record of meta.toml) or one of
//   < > : " | ? *;
// - has a component that begins or ends with Unicode White_Space or ends with a dot:
//   Windows drops trailing dots and blanks, so "a." and "a" would be one file, and meta.toml
//   reads its names back trimmed;
// - takes a name the launcher keeps for itself (reserved_names.h, compared as Windows
//   compares names): meta.toml, its partial file or korvalin.log as the first component,
//   the partial file as any component.
// An empty list is a safe name that names the folder itself (for example "" or ".\").
std::optional<std::vector<std::string>> safe_relative_components(std::string_view name);

// True when the rule accepts `name` and it names something below the folder (at least one
// normal component): what may be written and recorded in meta.toml.
bool names_file_inside(std::string_view name);

// The looser rule for a path that is only followed, never written or recorded: the
// program path, and an install folder's own name. It refuses only what could leave the
// folder or name a device (a control character, a prefix, a root, a `..` component, a
// component holding ':', a device name, and a component of only dots and blanks holding two
// or more dots, which Windows may shorten to `..`). A component of blanks and at most one
// dot (" .", " ") stays in the folder, as Windows drops its trailing dots and blanks, and is
// passed over like `.`; the normal components that remain are returned.
std::optional<std::vector<std::string>> followed_relative_components(std::string_view name);

// True when the looser rule accepts `name` and it names something below the folder: a
// program path the launcher may start.
bool program_path_inside(std::string_view name);

// How Windows compares a relative name: its normal components ('\' read as '/', `.` and
// empty components passed over) joined by '/', each UTF-16 code unit upper-cased alone
// (upper_code_unit), as its ordinal ignore-case comparison does; invalid UTF-8 becomes
// U+FFFD. Two names are one file on Windows when their keys are equal, so "README.txt" and
// "readme.txt", or the capital, small and final sigma, are alike.
std::u16string windows_name_key(std::string_view name);

// Two names of one list that Windows would take as one file (`folder` false, `first`
// before `second` in the list), or as a file and a folder that must hold something (`folder`
// true: `first` names the file that `second` needs as a folder, as `Docs` and
// `docs\x.txt`, in either order in the list).
struct WindowsNameClash {
  std::size_t first;
  std::size_t second;
  bool folder;
  friend bool operator==(const WindowsNameClash&, const WindowsNameClash&) = default;
};

// Every clash of `names` (by windows_name_key), ordered by `first`, then `second`: each name
// alike to an earlier one is paired with the first of them, and each name that later ones
// need as a folder is paired with the first of those (in the order of their keys).
std::vector<WindowsNameClash> windows_name_clashes(const std::vector<std::string>& names);

}  // namespace korvalin
