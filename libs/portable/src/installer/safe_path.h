// How Windows reads a relative path, and the one rule that keeps a package entry or a
// recorded name inside the install folder. Extraction and the removal of dropped files
// both go through `safe_relative_components`, so what one may write the other may delete.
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
// over. Nothing when the name could reach outside the folder it is joined to or name a
// device: a control character (U+0000 to U+001F) anywhere, a prefix (drive, UNC, device,
// "//?/", the NT namespace), a root, a `..` component, a component holding ':', a component made only of dots and spaces other than a plain `.`
// (Windows drops trailing dots and spaces, so "... " or ". ." would name the folder itself
// or its parent), or a reserved device name. An empty list is a safe name that names the
// folder itself (for example "" or ".\").
std::optional<std::vector<std::string>> safe_relative_components(std::string_view name);

// True when the rule accepts `name` and it names something below the folder (at least one
// normal component): what may be recorded in meta.toml and started as the program.
bool names_file_inside(std::string_view name);

}  // namespace korvalin
