/*
 * Picks the package entries whose digest found on disk differs from the packaged one, and returns
 * their indices with those matching the executable's key first. Both groups keep the package
 * order. An entry without a found digest is left out, so a missing file is not listed.
 */
#include "installer/refresh_plan.h"

#include "common/utf.h"

namespace korvalin {

std::vector<std::size_t> replaced_entries(const std::vector<PackageEntry>& entries,
                                          const std::vector<std::optional<std::string>>& found,
                                          std::string_view executable) {
  std::vector<std::size_t> program;
  std::vector<std::size_t> others;
  std::optional<std::string> program_key;  // worked out only once a file is to be replaced
  for (std::size_t i = 0; i < entries.size() && i < found.size(); ++i) {
    if (!found[i] || *found[i] == utf8_lossy(entries[i].md5_hex)) continue;
    if (!program_key) program_key = entry_key(executable);
    (entry_key(entries[i].name) == *program_key ? program : others).push_back(i);
  }
  program.insert(program.end(), others.begin(), others.end());
  return program;
}

}  // namespace korvalin
