// The files kvpack pack takes from a folder, and the names they get in the package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace korvalin {

// A regular file to pack. `path` is where it is read (through any links), `relative` its
// UTF-8 path below the folder, '/'-separated, as the walk reached it.
struct SourceFile {
  std::filesystem::path path;
  std::string relative;
  std::uint64_t size = 0;
};

struct WalkOptions {
  // Pack what a symbolic link (or junction) leading outside the folder points to, instead
  // of refusing it.
  bool follow_links = false;
};

struct SourceTree {
  std::vector<SourceFile> files;                    // in the order the walk met them
  std::vector<std::filesystem::path> empty_folders;  // left out, sorted: a package holds only files
};

// Collects the regular files below `folder`. A symbolic link (on Windows any reparse point,
// a junction included) counts as what it finally points to, a file or a folder, when that
// lies inside `folder` (compared as fully resolved paths) or options.follow_links is set.
// Refused, as one line naming the path: a link that leads outside (without follow_links),
// that resolves to nothing or round in a loop of links, or to a folder that contains it (a
// walk that would never end); a FIFO, socket or device file (never opened); a name that is
// not UTF-8 or holds a backslash (the package's folder separator); anything unreadable.
Result<SourceTree> walk(const std::filesystem::path& folder, const WalkOptions& options);

// The --exe argument as a '/'-separated path below the folder: backslashes and slashes
// both separate, "." parts and empty parts are dropped; ".." or a rooted path is refused.
std::optional<std::string> normalise_exe(std::string_view exe);

// The package entry name of a relative path: ".\" before it, '\' between its parts.
std::string entry_name(const std::string& relative);

}  // namespace korvalin
