// The name of the install folder under Local AppData: the launcher's app id, or else taken
// from the package's executable; the rule an app id keeps, and reading a launcher's settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "package/launcher_settings.h"

namespace korvalin {

inline constexpr std::string_view FALLBACK_APP_FOLDER = "Brindlecastor";

// The executable's file stem ('\' read as '/', the last normal component, the part before
// its last dot unless that dot is its first character), trimmed of Unicode white space and
// lower-cased. "Brindlecastor" (as written) when there is no file name, or when the result
// is not one component that the rule for followed paths (followed_relative_components)
// accepts: empty, holding '\', '/', ':' or a control character, made only of dots and
// spaces (Windows drops trailing dots and spaces, so such a name would be Local AppData
// itself or its parent), or a device name such as CON.
std::string app_folder_name(std::string_view executable);

// The longest app id, in UTF-8 bytes.
inline constexpr std::size_t APP_ID_MAX_BYTES = 128;

// True when `app_id` can be an app id: one folder name that the rule for package entries
// (safe_relative_components) accepts as it stands, of at most APP_ID_MAX_BYTES of UTF-8,
// whose lower-cased form (the folder's name) is one as well. So: not empty, no '/' or '\',
// no control character and none of < > : " | ? *, no White_Space at either end and no dot
// at the end, no device name (CON, COM1, ...), not a name the launcher keeps for its own
// files (meta.toml, ...).
bool is_app_id(std::string_view app_id);

// Why is_app_id refuses `app_id`, the rest of a sentence that begins with the id ("is
// empty", "holds '/' or '\' ..."); empty when it accepts it.
std::string_view app_id_problem(std::string_view app_id);

// The install folder's name under Local AppData: `app_id` lower-cased (to_lower_full, as
// app_folder_name lower-cases) when there is one, else app_folder_name(executable).
// `app_id` is empty or passes is_app_id.
std::string install_folder_name(std::string_view executable, std::string_view app_id);

// The settings of a launcher from its settings record (`resource`; nothing when it has
// none, which gives the defaults): parse_launcher_settings, then is_app_id for its app id.
// Error: "KVSETTINGS resource is invalid: <why>", one line with the id made printable.
Result<LauncherSettings> read_launcher_settings(std::optional<std::string_view> resource);

}  // namespace korvalin
