#include "installer/app_folder.h"

#include <algorithm>

#include "common/printable.h"
#include "common/unicode.h"
#include "common/utf.h"
#include "installer/meta.h"
#include "installer/safe_path.h"

namespace korvalin {

static_assert(META_HEAD_BYTES >= STAMP_PREFIX.size() + 20 + 2 + APP_ID_PREFIX.size() + APP_ID_MAX_BYTES + 2,
              "the owner check reads the whole app id line of the longest app id");

namespace {

// The last component that is not `.`, when it is a normal one.
std::string_view file_name(const SplitPath& split) {
  for (auto it = split.components.rbegin(); it != split.components.rend(); ++it) {
    if (it->kind == ComponentKind::current) continue;
    return it->kind == ComponentKind::normal ? it->text : std::string_view();
  }
  return {};
}

std::string_view file_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// The name must be one component that the rule for followed paths accepts as it stands.
bool names_a_folder_of_its_own(const std::string& name) {
  const std::optional<std::vector<std::string>> parts = followed_relative_components(name);
  return parts && parts->size() == 1 && parts->front() == name;
}

// The strict rule's answer for a whole name: one component, exactly the name.
bool one_safe_component(const std::string& name) {
  const std::optional<std::vector<std::string>> parts = safe_relative_components(name);
  return parts && parts->size() == 1 && parts->front() == name;
}

}  // namespace

std::string app_folder_name(std::string_view executable) {
  std::string slashed(executable);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::string_view stem = file_stem(file_name(split_windows_path(slashed)));
  if (stem.empty() || !is_valid_utf8(stem)) return std::string(FALLBACK_APP_FOLDER);
  const std::string name = to_lower_full(trim_white_space(stem));
  if (!names_a_folder_of_its_own(name)) return std::string(FALLBACK_APP_FOLDER);
  return name;
}

bool is_app_id(std::string_view app_id) {
  return !app_id.empty() && app_id.size() <= APP_ID_MAX_BYTES && is_valid_utf8(app_id) &&
         one_safe_component(std::string(app_id)) && one_safe_component(to_lower_full(app_id));
}

std::string install_folder_name(std::string_view executable, std::string_view app_id) {
  return app_id.empty() ? app_folder_name(executable) : to_lower_full(app_id);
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
