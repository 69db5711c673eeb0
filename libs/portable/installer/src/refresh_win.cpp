#include "installer/refresh_win.h"

#include <windows.h>

#include "common/handle_win.h"
#include "common/text_win.h"
#include "installer/digest_batches.h"
#include "installer/files_win.h"
#include "installer/refresh_plan.h"
#include "package/safe_path.h"

namespace korvalin {

RefreshSurvey survey_refresh(const std::wstring& folder, const std::vector<PackageEntry>& entries,
                             std::string_view executable) {
  RefreshSurvey survey;
  survey.found.resize(entries.size());
  std::vector<std::wstring> targets(entries.size());
  std::vector<std::size_t> written;  // the entries whose names are written
  std::vector<std::size_t> sizes;    // their compressed sizes
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!safe_relative_components(entries[i].name)) continue;
    targets[i] = join_path(folder, to_wide(entries[i].name));
    written.push_back(i);
    sizes.push_back(entries[i].data.size());
  }
  const std::vector<std::size_t> order = largest_first(sizes);
  std::vector<std::wstring> paths;
  paths.reserve(order.size());
  for (std::size_t k : order) paths.push_back(targets[written[k]]);
  DigestReader reader;
  std::vector<std::optional<std::string>> found = existing_file_digest_texts(reader, paths);
  for (std::size_t k = 0; k < order.size(); ++k) survey.found[written[order[k]]] = std::move(found[k]);

  survey.in_use = first_in_use(replaced_entries(entries, survey.found, executable),
                               [&](std::size_t i) { return file_in_use(targets[i]); });
  return survey;
}

bool file_in_use(const std::wstring& path) {
  // The access a replacement needs (a rename over the file deletes it; a running program's
  // file refuses writing), with every sharing, so that only another holder can refuse it.
  const UniqueFile probe(::CreateFileW(long_path(path).c_str(), DELETE | FILE_WRITE_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (probe) return false;
  // Access denied comes from the read-only attribute, a folder or the file's permissions,
  // none of which waiting ends.
  const DWORD error = ::GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace korvalin
