#include "package/app_id.h"

#include "common/printable.h"
#include "common/unicode.h"
#include "common/utf.h"
#include "package/safe_path.h"

namespace korvalin {
namespace {

// The strict rule's answer for a whole name: one component, exactly the name.
bool one_safe_component(const std::string& name) {
  const std::optional<std::vector<std::string>> parts = safe_relative_components(name);
  return parts && parts->size() == 1 && parts->front() == name;
}

}  // namespace

bool is_app_id(std::string_view app_id) {
  return !app_id.empty() && app_id.size() <= APP_ID_MAX_BYTES && is_valid_utf8(app_id) &&
         one_safe_component(std::string(app_id)) && one_safe_component(to_lower_full(app_id));
}

// Appends rather than joins with '+': the launcher carries this code, and each '+' costs a
// temporary of its own.
Result<LauncherSettings> read_launcher_settings(std::optional<std::string_view> resource) {
  if (!resource) return LauncherSettings{};
  Result<LauncherSettings> settings = parse_launcher_settings(*resource);
  std::string error = "KVSETTINGS resource is invalid: ";
  if (!settings) {
    error.append(settings.error().text);
  } else {
    if (settings->app_id.empty() || is_app_id(settings->app_id)) return settings;
    error.append("app id \"").append(printable(settings->app_id)).append("\" is not one folder name an app id may be");
  }
  return make_error(ErrorKind::invalid, std::move(error));
}

}  // namespace korvalin
