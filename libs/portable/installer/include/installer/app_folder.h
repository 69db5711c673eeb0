// The name of the install folder under Local AppData: the launcher's app id (the rule it
// keeps is package/app_id.h), or else taken from the package's executable.
#pragma once

#include <string>
#include <string_view>

#include "package/app_id.h"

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

// The install folder's name under Local AppData: `app_id` lower-cased (to_lower_full, as
// app_folder_name lower-cases) when there is one, else app_folder_name(executable).
// `app_id` is empty or passes is_app_id.
std::string install_folder_name(std::string_view executable, std::string_view app_id);

}  // namespace korvalin
