// The files kvpack pack takes from a folder, and the names they get in the package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalin {

// A regular file to pack. `relative` is its UTF-8 path below the folder, '/'-separated.
struct SourceFile {
  std::filesystem::path path;
  std::string relative;
  std::uint64_t size = 0;
};

// Collects the regular files below `folder` into `out`, each with `prefix` before its
// relative path. Nothing on success; otherwise one line saying what cannot be packed.
std::optional<std::string> walk(const std::filesystem::path& folder, const std::string& prefix,
                                std::vector<SourceFile>& out);

// The --exe argument as a '/'-separated path below the folder: backslashes and slashes
// both separate, "." parts and empty parts are dropped; ".." or a rooted path is refused.
std::optional<std::string> normalise_exe(std::string_view exe);

// The package entry name of a relative path: ".\" before it, '\' between its parts.
std::string entry_name(const std::string& relative);

}  // namespace korvalin
