// The name of the install folder under Local AppData, taken from the package's executable.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace korvalin
