/*
 * Deletes the files that meta.toml records but the overlay names no longer provide, and returns
 * the names whose deletion failed. It has to run before meta.toml is rewritten, because the old
 * names are read from there.
 */
#include "installer/dropped_win.h"

#include <windows.h>

#include "common/console_win.h"
#include "common/os_error_win.h"
#include "common/printable.h"
#include "common/text_win.h"
#include "common/utf.h"
#include "installer/files_win.h"
#include "installer/meta.h"
#include "package/safe_path.h"
#include "package/package.h"

namespace korvalin {

std::vector<std::string> remove_dropped_files(const std::wstring& folder, const std::vector<std::string>& overlay_names,
                                              bool* tried) {
  std::vector<std::string> retained;
  const std::optional<std::string> meta = read_meta_text(join_path(folder, to_wide(META_FILE_NAME)), META_SIZE_LIMIT);
  // Without a readable record no file is known to be dropped, so none is deleted.
  if (!meta || !is_valid_utf8(*meta)) return retained;
  // Every name is read before any file is touched.
  const std::vector<std::string> recorded = read_recorded_names(*meta);

  const std::vector<std::string> provided = entry_key_set(overlay_names);

  for (const std::string& name : recorded) {
    // Both sides are compared by entry_key, not by raw text.
    if (key_set_contains(provided, entry_key(name))) continue;
    const std::optional<std::vector<std::string>> parts = safe_relative_components(name);
    if (!parts || parts->empty()) continue;
    std::wstring target = folder;
    for (const std::string& part : *parts) target = join_path(target, to_wide(part));
    // A target that is missing or is a folder is skipped and not retained.
    if (query_path(target) != PathKind::file) continue;

    write_stdout("removing dropped " + name + "\n");
    // Set before the attempt, so it is true even when the deletion fails.
    if (tried != nullptr) *tried = true;
    // A link itself goes, never its target; a read-only file is the launcher's as well.
    if (!delete_file(target)) {
      // Taken first, as the printing below could overwrite the thread's last error.
      const DWORD error = ::GetLastError();
      write_stderr("failed to remove dropped " + printable(name) + ": " + os_error_text(error) + "\n");
      retained.push_back(name);
    }
  }
  return retained;
}

}  // namespace korvalin
