// The rule an app id keeps (the name of the install folder a launcher's settings choose),
// and reading a launcher's settings by it: the launcher and kvpack both take them from here.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "package/launcher_settings.h"

namespace korvalin {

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

// The settings of a launcher from its settings record (`resource`; nothing when it has
// none, which gives the defaults): parse_launcher_settings, then is_app_id for its app id.
// Error: "KVSETTINGS resource is invalid: <why>", one line with the id made printable.
Result<LauncherSettings> read_launcher_settings(std::optional<std::string_view> resource);

}  // namespace korvalin
