/*
 * Loads a file whole and locates the packages inside it as views into those bytes. A file that
 * begins with the package magic is taken as one package and nothing else is looked for. Otherwise
 * the bytes are searched for a marked built-in package and then, if they parse as a PE image, for
 * an overlay resource, so a built-in package precedes an overlay in the list. Finding neither is
 * an error, which is why a successful result holds at least one package.
 */
#include "contents.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pe_attach.h"
#include "pe_image.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace korvalin {
namespace {

// Starts at the highest byte, p[7], and shifts each lower one in: 2C 01 followed by six zero bytes
// gives 0x012C, 300.
std::uint64_t read_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_whole_file(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return make_error(path_for_message(path) + " is a folder, not a file");
  errno = 0;
  std::FILE* file = open_file(path, "rb");
  if (!file) return make_error("cannot read " + path_for_message(path) + ": " + error_text(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    bytes.insert(bytes.end(), chunk, chunk + n);
    // A short count means the end of the file or an error; ferror below tells which.
    if (n < sizeof chunk) break;
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  const int error = errno;
  std::fclose(file);
  if (failed) return make_error("cannot read " + path_for_message(path) + ": " + error_text(error));
  return bytes;
}

std::optional<ContainedPackage> find_builtin_package(ByteView bytes) {
  const std::string_view marker = BUILTIN_PACKAGE_MARKER;
  const std::uint64_t size = bytes.size();
  std::uint64_t from = 0;
  while (from + marker.size() <= size) {
    const void* hit = std::memchr(bytes.data() + from, marker[0], static_cast<std::size_t>(size - from));
    if (!hit) break;
    const std::uint64_t at = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
    // Moves on by one byte before any check, so each continue below resumes the search just past
    // this hit. A marker text that merely occurs in the program, with no valid package behind it,
    // does not end the search.
    from = at + 1;
    // The size test comes first so that neither memcmp nor the read of the 8 length bytes runs
    // past the end.
    if (at + marker.size() + 8 > size || std::memcmp(bytes.data() + at, marker.data(), marker.size()) != 0) continue;
    const std::uint64_t start = at + marker.size() + 8;
    const std::uint64_t length = read_le64(bytes.data() + at + marker.size());
    // Written as a subtraction because start + length could overflow with a garbage length; start
    // is at most size after the check above.
    if (length > size - start) continue;
    const ByteView block = bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
    if (std::optional<Package> package = parse_package(block))
      return ContainedPackage{"built-in package", start, block, std::move(*package)};
  }
  return std::nullopt;
}

Result<std::unique_ptr<FileContents>> read_packages(const fs::path& path) {
  Result<std::vector<std::uint8_t>> bytes = read_whole_file(path);
  if (!bytes) return make_error(bytes.error());
  auto contents = std::make_unique<FileContents>();
  contents->bytes = std::move(*bytes);
  // Taken only after the bytes have moved to their final place on the heap. Returning the pointer
  // leaves them there, but changing the vector's size later would invalidate the blocks.
  const ByteView all(contents->bytes);
  const std::string name = path_for_message(path);

  if (all.size() >= PACKAGE_MAGIC.size() &&
      std::memcmp(all.data(), PACKAGE_MAGIC.data(), PACKAGE_MAGIC.size()) == 0) {
    // Parses the whole file, so a damaged package is reported as such and never searched for a
    // launcher's contents.
    std::optional<Package> package = parse_package(all);
    if (!package) return make_error(name + " is not a valid package");
    contents->packages.push_back(ContainedPackage{"package", 0, all, std::move(*package)});
    return contents;
  }
  if (std::optional<ContainedPackage> builtin = find_builtin_package(all))
    contents->packages.push_back(std::move(*builtin));
  // The overlay, when the file is a launcher image that carries one.
  if (const Result<PeImage> image = parse_pe(all)) {
    const Result<std::optional<ByteView>> resource = read_kvpkg_resource(*image);
    if (!resource) return make_error(name + ": " + resource.error());
    // A resource of size 0 counts as none, as the launcher sees it.
    if (*resource && !(*resource)->empty()) {
      const ByteView block = **resource;
      std::optional<Package> package = parse_package(block);
      if (!package) return make_error(name + ": the KVPKG resource (overlay) is not a valid package");
      // The resource is a view into the same buffer, so the pointer difference is its offset in
      // the file.
      const std::uint64_t offset = static_cast<std::uint64_t>(block.data() - all.data());
      contents->packages.push_back(
          ContainedPackage{"overlay (KVPKG resource)", offset, block, std::move(*package), true});
    }
  }
  if (!contents->packages.empty()) return contents;
  return make_error(name + " is neither a package nor a launcher with a built-in package");
}

}  // namespace korvalin
