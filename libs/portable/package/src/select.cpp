/*
 * Combines the built-in package with an optional overlay package. The overlay's executable path
 * wins, the built-in executable's entry is renamed to that path, and overlay entries then push out
 * built-in ones of equal entry_key. An overlay that does not parse or names no executable is an
 * error, not a fall back to the built-in package. Entry data still points into the two blocks, so
 * both must outlive the result.
 */
#include "package/select.h"

#include <string>
#include <utility>
#include <vector>

#include "common/unicode.h"

namespace korvalin {

bool carries_application(const Package& package) { return !trim_white_space(package.executable).empty(); }

Result<Package> merge_packages(std::optional<ByteView> overlay_block, ByteView builtin_block) {
  std::optional<Package> overlay;
  if (overlay_block) {
    overlay = parse_package(*overlay_block);
    if (!overlay) return make_error(std::string(OVERLAY_INVALID_ERROR));
    // The trimmed text only decides whether there is an executable at all.
    if (trim_white_space(overlay->executable).empty()) return make_error(std::string(OVERLAY_NO_EXECUTABLE_ERROR));
    // The names are copied now, since the entries themselves are moved into the merged list below.
    overlay->overlay_names.reserve(overlay->entries.size());
    for (const PackageEntry& entry : overlay->entries) overlay->overlay_names.push_back(entry.name);
  }

  std::optional<Package> builtin = parse_package(builtin_block);
  if (!builtin) return make_error(std::string(BUILTIN_INVALID_ERROR));
  if (!overlay) return std::move(*builtin);

  Package result;
  result.entries = std::move(builtin->entries);
  result.executable = overlay->executable;
  result.overlay_names = std::move(overlay->overlay_names);

  // Relabel: the built-in executable's entry is installed under the overlay's path.
  const std::string executable_key = entry_key(result.executable);
  const std::string builtin_executable_key = builtin->executable.empty() ? std::string() : entry_key(builtin->executable);
  // Keys are compared, not spellings: built-in `app.exe` and overlay `./App.exe` share a key, so
  // the entry keeps its name.
  const bool relabel = !builtin->executable.empty() && executable_key != builtin_executable_key;
  const bool replace = !overlay->entries.empty();
  if (!relabel && !replace) return result;

  std::vector<std::string> keys;
  keys.reserve(result.entries.size());
  for (PackageEntry& entry : result.entries) {
    std::string key = entry_key(entry.name);
    if (relabel && key == builtin_executable_key) {
      entry.name = result.executable;
      // The renamed entry takes the new key, so an overlay entry for that path still replaces it.
      key = executable_key;
    }
    keys.push_back(std::move(key));
  }
  if (!replace) return result;

  // Replace: overlay entries are compared with built-in ones only, never with each other.
  const std::vector<std::string> overlay_keys = entry_key_set(result.overlay_names);
  std::vector<PackageEntry> merged;
  merged.reserve(result.entries.size() + overlay->entries.size());
  // `keys[i]` belongs to `result.entries[i]`; the survivors keep their order and come before the
  // overlay's entries.
  for (std::size_t i = 0; i < result.entries.size(); ++i)
    if (!key_set_contains(overlay_keys, keys[i])) merged.push_back(std::move(result.entries[i]));
  for (PackageEntry& entry : overlay->entries) merged.push_back(std::move(entry));
  result.entries = std::move(merged);
  return result;
}

}  // namespace korvalin
