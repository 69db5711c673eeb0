// write_launcher_settings, apart from the parser: only kvpack writes a record, so the
// launcher, which links the parser, does not carry it.
#include "package/launcher_settings.h"

namespace korvalin {

std::string write_launcher_settings(const LauncherSettings& settings) {
  std::string text = "version = 1\n";
  static_assert(LAUNCHER_SETTINGS_VERSION == 1);
  if (!settings.app_id.empty()) text.append("app_id = ").append(settings.app_id).push_back('\n');
  text.append("name_modes = ").append(settings.name_modes ? "on" : "off").push_back('\n');
  return text;
}

}  // namespace korvalin
