// Entry keys, the path-safety rule and the app folder name over any text: a name the rule
// accepts never climbs out or names a drive or stream, and the folder name is never the
// parent folder or a path.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf.h"
#include "installer/app_folder.h"
#include "package/safe_path.h"
#include "package/package.h"

using namespace korvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string key = entry_key(text);
  if (entry_key(key) != key) __builtin_trap();  // a key is its own key

  if (const auto components = safe_relative_components(text)) {
    for (const std::string& c : *components) {
      if (c.empty() || c == "." || c == ".." || c.find(':') != std::string::npos ||
          c.find('/') != std::string::npos || c.find('\\') != std::string::npos)
        __builtin_trap();
      if (c.find_first_not_of(". ") == std::string::npos) __builtin_trap();
    }
  }

  if (!is_valid_utf8(text)) return 0;
  const std::string folder = app_folder_name(text);
  std::string stripped = folder;
  while (!stripped.empty() && (stripped.back() == '.' || stripped.back() == ' ')) stripped.pop_back();
  if (stripped.empty() || stripped == "." || stripped == ".." ||
      folder.find_first_of("\\/:") != std::string::npos)
    __builtin_trap();
  return 0;
}
