// The running launcher's own settings record (package/launcher_settings.h).
#pragma once

#include <optional>
#include <string_view>

namespace korvalin {

// The bytes of the RT_RCDATA resource "KVSETTINGS" of the running executable, viewing the
// loaded image (main-module resources stay loaded for the life of the process); nothing
// when it has none. A resource that is found but cannot be loaded gives empty bytes, which
// no record is, so such a launcher stops rather than run with defaults.
std::optional<std::string_view> find_settings_resource();

}  // namespace korvalin
