#include "source_tree.h"

#include <algorithm>

#include "entry_check.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace korvalin {

// Collects the regular files below `folder` (symbolic links to files are followed, links to
// folders are not, so a link cannot make the walk loop). Fails on anything that cannot be
// packed faithfully: an unreadable folder or file, a name that is not UTF-8, a name with a
// backslash (the package's folder separator).
std::optional<std::string> walk(const fs::path& folder, const std::string& prefix, std::vector<SourceFile>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  const fs::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::optional<std::string> name = path_to_utf8(path.filename());
    if (!name) return "file name is not valid UTF-8: " + printable(path_for_message(path));
    if (name->find('\\') != std::string::npos)
      return "file name contains a backslash, the folder separator of packages: " + printable(path_for_message(path));
    const std::string relative = prefix + *name;
    std::error_code type_ec;
    const fs::file_status link_status = it->symlink_status(type_ec);
    if (type_ec) return "cannot read " + path_for_message(path) + ": " + type_ec.message();
    fs::file_status status = link_status;
    if (fs::is_symlink(link_status)) {
      status = fs::status(path, type_ec);
      if (type_ec || !fs::is_regular_file(status)) continue;  // dangling, or a folder: not followed
    }
    if (fs::is_directory(status)) {
      if (std::optional<std::string> error = walk(path, relative + "/", out)) return error;
    } else if (fs::is_regular_file(status)) {
      const std::uintmax_t size = fs::file_size(path, type_ec);
      if (type_ec) return "cannot read " + path_for_message(path) + ": " + type_ec.message();
      out.push_back(SourceFile{path, relative, size});
    }
  }
  if (ec) return "cannot read folder " + path_for_message(folder) + ": " + ec.message();
  return std::nullopt;
}

std::optional<std::string> normalise_exe(std::string_view exe) {
  if (exe.empty() || exe[0] == '/' || exe[0] == '\\' || (exe.size() >= 2 && exe[1] == ':')) return std::nullopt;
  std::string result;
  std::size_t start = 0;
  while (start <= exe.size()) {
    std::size_t stop = exe.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = exe.size();
    const std::string_view part = exe.substr(start, stop - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!result.empty()) result += '/';
      result += part;
    }
    start = stop + 1;
  }
  if (result.empty()) return std::nullopt;
  return result;
}

std::string entry_name(const std::string& relative) {
  std::string name = ".\\" + relative;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

}  // namespace korvalin
