// The packages inside a file, as `list` and `verify` see them: a package file is one
// package; a launcher executable holds its built-in package behind a marker and, when one
// is attached, the overlay package as the resource RT_RCDATA "KVPKG". This is the one
// place that decides what a file contains.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "package/package.h"

namespace korvalin {

// The 16 ASCII bytes that a launcher build places right before its built-in package,
// followed by the package's length as a little-endian u64 (see cmake/embed.S.in).
inline constexpr std::string_view BUILTIN_PACKAGE_MARKER = "kvpkg-builtin-v1";

struct ContainedPackage {
  std::string label;      // "package", "built-in package", ...
  std::uint64_t offset;   // where the block starts in the file
  ByteView block;         // views FileContents::bytes
  Package package;        // parsed from `block`
  bool overlay = false;   // the package resource "KVPKG" of a launcher
};

struct FileContents {
  std::vector<std::uint8_t> bytes;          // the whole file
  std::vector<ContainedPackage> packages;   // at least one; each views `bytes`
};

// The whole content of a file. Error (one line): a folder, or the file cannot be read.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// Reads `path` and finds its packages. Error (one line): the file cannot be read, starts
// like a package but is not a valid one, has a KVPKG resource that is not a valid package
// (or a malformed resource directory), or holds no package. Held through a pointer so
// that the views stay where they are.
Result<std::unique_ptr<FileContents>> read_packages(const std::filesystem::path& path);

// The first "kvpkg-builtin-v1" marker in `bytes` whose length fits in the rest of the
// bytes and whose block parses; nothing when there is none.
std::optional<ContainedPackage> find_builtin_package(ByteView bytes);

}  // namespace korvalin
