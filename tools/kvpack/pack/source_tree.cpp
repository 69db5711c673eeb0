#include "pack/source_tree.h"

#include <algorithm>

#include "pack/entry_check.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace korvalin {
namespace {

// True when `inner` is `outer` or lies below it, compared part by part ("/a/bc" does not
// lie below "/a/b").
bool is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return true;
}

// What a file that is neither a regular file nor a folder is, for a message.
std::string special_kind(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo: return "a FIFO (named pipe)";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block: return "a block device";
    case fs::file_type::character: return "a character device";
    default: return "neither a file nor a folder";
  }
}

// What a walk knows beside the folder at hand.
struct WalkState {
  const WalkOptions& options;
  fs::path root;               // the folder being packed, fully resolved
  std::vector<fs::path> open;  // the folders being walked, outermost first, fully resolved
  SourceTree& out;
};

std::optional<std::string> walk_entry(WalkState& state, const fs::directory_entry& entry,
                                      const fs::path& parent_resolved, const std::string& prefix);

// Walks `folder`, whose fully resolved path is `resolved`; `prefix` comes before the names
// found there ("" or "sub/").
std::optional<std::string> walk_folder(WalkState& state, const fs::path& folder, const fs::path& resolved,
                                       const std::string& prefix) {
  state.open.push_back(resolved);
  bool empty = true;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    empty = false;
    if (std::optional<std::string> error = walk_entry(state, *it, resolved, prefix)) return error;
  }
  if (ec) return "cannot read folder " + path_for_message(folder) + ": " + ec.message();
  state.open.pop_back();
  if (empty && !prefix.empty()) state.out.empty_folders.push_back(folder);
  return std::nullopt;
}

std::optional<std::string> walk_entry(WalkState& state, const fs::directory_entry& entry,
                                      const fs::path& parent_resolved, const std::string& prefix) {
  const fs::path& path = entry.path();
  const std::string shown = printable(path_for_message(path));
  const std::optional<std::string> name = path_to_utf8(path.filename());
  if (!name) return "file name is not valid UTF-8: " + shown;
  if (name->find('\\') != std::string::npos)
    return "file name contains a backslash, the folder separator of packages: " + shown;
  const std::string relative = prefix + *name;

  std::error_code ec;
  fs::file_status status;
  fs::path resolved;
  const bool link = is_link(entry);
  if (link) {
    // Judged by where the whole chain of links ends, never by the first target alone.
    Result<fs::path> target = resolved_path(path);
    if (!target) return "symbolic link " + shown + " cannot be followed: " + target.error().text;
    resolved = std::move(*target);
    if (!state.options.follow_links && !is_within(resolved, state.root))
      return "symbolic link " + shown + " leads outside the folder, to " + printable(path_for_message(resolved)) +
             " (--follow-links packs what it points to)";
    status = fs::status(path, ec);
  } else {
    resolved = parent_resolved / path.filename();
    status = entry.symlink_status(ec);
  }
  if (ec) return "cannot read " + path_for_message(path) + ": " + ec.message();

  if (fs::is_directory(status)) {
    if (link)
      for (const fs::path& open : state.open)
        if (is_within(open, resolved))
          return "symbolic link " + shown + " leads back to " + printable(path_for_message(resolved)) +
                 ", a folder it lies in: packing it would never end";
    return walk_folder(state, path, resolved, relative + "/");
  }
  if (fs::is_regular_file(status)) {
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return "cannot read " + path_for_message(path) + ": " + ec.message();
    state.out.files.push_back(SourceFile{path, relative, size});
    return std::nullopt;
  }
  // Never opened: opening a FIFO waits for a writer, and a device's content is not a file's.
  return (link ? "symbolic link " + shown + " leads to " : shown + " is ") + special_kind(status.type()) +
         ", which a package cannot hold";
}

}  // namespace

Result<SourceTree> walk(const fs::path& folder, const WalkOptions& options) {
  Result<fs::path> root = resolved_path(folder);
  if (!root) return make_error("cannot read folder " + path_for_message(folder) + ": " + root.error().text);
  SourceTree tree;
  WalkState state{options, *root, {}, tree};
  if (std::optional<std::string> error = walk_folder(state, folder, *root, "")) return make_error(*error);
  std::sort(tree.empty_folders.begin(), tree.empty_folders.end());
  return tree;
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
