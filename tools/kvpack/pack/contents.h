// The packages inside a file, as `list` and `verify` see them: a package file is one
// package; a launcher executable holds its built-in package behind a marker and, when one
// is attached, the overlay package as the resource RT_RCDATA "KVPKG". This is the one
// place that decides what a file contains.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "package/launcher_settings.h"
#include "package/markers.h"
#include "package/package.h"
#include "pe/pe_image.h"
#include "platform/platform.h"

namespace korvalin {

// The most bytes kvpack reads from one input file: 4 GiB. No launcher can carry more (a
// PE image's size is a 32-bit field, and both the built-in package and the KVPKG resource
// lie inside the image), so a larger file holds nothing a launcher could use.
inline constexpr std::uint64_t MAX_INPUT_BYTES = std::uint64_t{1} << 32;

struct ContainedPackage {
  std::string label;               // "package", "built-in package", ...
  std::uint64_t offset;            // where the block starts in the file
  ByteView block;                  // views FileContents::bytes
  std::optional<Package> package;  // parsed from `block`; nothing when the block is not a
                                   // valid package (only a built-in package is kept so)
  bool overlay = false;            // the package resource "KVPKG" of a launcher
};

struct FileContents {
  std::vector<std::uint8_t> bytes;          // the whole file
  std::vector<ContainedPackage> packages;   // at least one; each views `bytes`
  bool launcher = false;                    // a PE image, not a package file
  std::optional<ByteView> settings;         // a launcher's KVSETTINGS resource, when it has one

  // The launcher's built-in package and its overlay, when it has them.
  const ContainedPackage* builtin() const;
  const ContainedPackage* overlay() const;
};

// The whole content of a file (read_whole_file with the cap MAX_INPUT_BYTES). Error (one
// line): a folder, the file cannot be read, it is larger than the cap, or there is no
// memory to hold it.
Result<std::vector<std::uint8_t>> read_input_file(const std::filesystem::path& path);

// The file mapped (MappedInput), for a command that looks at a few places of a large file
// and copies the rest: the same refusals and texts as read_input_file.
Result<MappedInput> map_input_file(const std::filesystem::path& path);

// Reads `path` and finds its packages. Error (one line): the file cannot be read, starts
// like a package but is not a valid one, has a KVPKG resource that is not a valid package
// (or a malformed resource directory), or holds no package. A built-in package block that
// is not a valid package is not an error here: it is returned without a Package. Held
// through a pointer so that the views stay where they are.
Result<std::unique_ptr<FileContents>> read_packages(const std::filesystem::path& path);

// The same for bytes already in memory: `bytes` is taken over, `name` names them in errors.
Result<std::unique_ptr<FileContents>> packages_in(std::vector<std::uint8_t> bytes, const std::string& name);

// The settings a launcher in `file` runs with (read_launcher_settings: the defaults
// without a KVSETTINGS resource). Error: "KVSETTINGS resource is invalid: <why>".
Result<LauncherSettings> launcher_settings_of(const FileContents& file);

// The two lines list and verify show for a launcher's settings, each ending in LF:
// "app id: <id>" (made printable; "none, the install folder is named for the program"
// without one) and "name modes: on" or "name modes: off".
std::string settings_lines(const LauncherSettings& settings);

// The launcher's built-in package in a checked PE image (see contents.cpp for how its
// marker is told from other copies of the marker text); nothing when there is none. The
// result has no Package when the block is not a valid package.
std::optional<ContainedPackage> find_builtin_package(const PeImage& image);

}  // namespace korvalin
