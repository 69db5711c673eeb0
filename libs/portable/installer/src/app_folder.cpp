/*
 * Derives the install folder's name from the app id when there is one, else from the program's
 * path. The path is reduced to its last component, which loses its extension, is trimmed and
 * lower-cased, and is used only if it still stands as a single path component. When any of that
 * fails, the fallback name is returned. An app id is only lower-cased here, with none of those
 * checks.
 */
#include "installer/app_folder.h"

#include <algorithm>

#include "common/unicode.h"
#include "common/utf.h"
#include "installer/meta.h"
#include "package/safe_path.h"

namespace korvalin {

static_assert(META_HEAD_BYTES >= STAMP_PREFIX.size() + 20 + 2 + APP_ID_PREFIX.size() + APP_ID_MAX_BYTES + 2,
              "the owner check reads the whole app id line of the longest app id");

namespace {

// The last component that is not `.`, when it is a normal one.
std::string_view file_name(const SplitPath& split) {
  for (auto it = split.components.rbegin(); it != split.components.rend(); ++it) {
    if (it->kind == ComponentKind::current) continue;
    // A path that ends in `..` gives no name, so the fallback is used rather than a component
    // further up.
    return it->kind == ComponentKind::normal ? it->text : std::string_view();
  }
  return {};
}

// Only the last extension goes: `tool.v2.exe` gives `tool.v2`, while `.tool` stays whole instead
// of becoming empty.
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

std::string install_folder_name(std::string_view executable, std::string_view app_id) {
  return app_id.empty() ? app_folder_name(executable) : to_lower_full(app_id);
}

}  // namespace korvalin
