#include "installer/extract_win.h"

#include "common/console_win.h"
#include "common/text_win.h"
#include "common/utf.h"
#include "installer/decode.h"
#include "installer/files_win.h"
#include "installer/safe_path.h"

namespace korvalin {
namespace {

// `known_parent` is the last parent folder found or created, so that entries in one folder
// query it once.
// `decoded` is reused from entry to entry (see decode_brotli_into).
void extract_entry(const std::wstring& folder, const PackageEntry& entry, std::wstring& known_parent,
                   DecodedContent& decoded) {
  // The name must stay inside the folder; the target itself keeps the text as stored, with
  // its `.` components.
  if (!safe_relative_components(entry.name)) {
    write_stderr("skipping unsafe path " + entry.name + "\n");
    return;
  }
  const std::wstring target = join_path(folder, to_wide(entry.name));

  std::wstring parent = parent_path(target);
  if (!parent.empty() && parent != known_parent) {
    if (query_path(parent) == PathKind::missing)
      create_folder_chain(parent);  // queried again by the next entry in it
    else
      known_parent = std::move(parent);
  }

  if (const std::optional<std::string> found = existing_file_digest_text(target)) {
    const std::string expected = utf8_lossy(entry.md5_hex);
    if (expected == *found) {
      write_stdout("skip " + entry.name + "\n");
      return;
    }
    write_stdout("writing " + from_wide(target) + "\n" + expected + " -> " + *found + "\n");
  }

  // A stream that fails to decode writes nothing: a truncated file would be worse than the
  // old one, and the next run tries again.
  if (!decode_brotli_into(entry.data, decoded)) return;
  // A failed write (locked file, a folder in the way, no space) is found again next run.
  (void)write_whole_file(target, decoded);
}

}  // namespace

void extract_entries(const std::wstring& folder, const std::vector<PackageEntry>& entries) {
  std::wstring known_parent;
  DecodedContent decoded;
  for (const PackageEntry& entry : entries) extract_entry(folder, entry, known_parent, decoded);
}

}  // namespace korvalin
