#include "pack/contents.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/byte_order.h"
#include "common/printable.h"
#include "common/read_file.h"
#include "package/app_id.h"
#include "pe/pe_attach.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace korvalin {
namespace {

constexpr std::uint32_t kScnCntCode = 0x00000020;
constexpr std::uint32_t kScnMemExecute = 0x20000000;
constexpr std::uint32_t kScnMemWrite = 0x80000000;

// Initialised data that is read but neither written nor executed: where the linker puts
// .rdata, and with it .rdata$kvpkg.
bool is_read_only_data(const PeSection& s) {
  const std::uint32_t c = s.characteristics;
  return (c & PE_SCN_CNT_INITIALIZED_DATA) != 0 && (c & PE_SCN_MEM_READ) != 0 &&
         (c & (kScnCntCode | kScnMemExecute | kScnMemWrite)) == 0;
}

bool holds_rva(const PeSection& s, std::uint32_t rva) {
  return rva >= s.virtual_address && rva - s.virtual_address < pe_section_extent(s);
}

std::string too_large(const std::string& name) {
  return name + " is larger than 4 GiB, more than any launcher can carry";
}

}  // namespace

const ContainedPackage* FileContents::builtin() const {
  for (const ContainedPackage& p : packages)
    if (launcher && !p.overlay) return &p;
  return nullptr;
}

const ContainedPackage* FileContents::overlay() const {
  for (const ContainedPackage& p : packages)
    if (p.overlay) return &p;
  return nullptr;
}

Result<std::vector<std::uint8_t>> read_input_file(const fs::path& path) {
  const std::string name = path_for_message(path);
  std::error_code ec;
  if (fs::is_directory(fs::status(path, ec))) return make_error(name + " is a folder, not a file");
  WholeFile file;
  try {
    file = read_whole_file(path.c_str(), MAX_INPUT_BYTES);
  } catch (const std::bad_alloc&) {
    return make_error("cannot read " + name + ": not enough memory to hold it");
  } catch (const std::length_error&) {
    return make_error("cannot read " + name + ": not enough memory to hold it");
  }
  switch (file.failure) {
    case ReadFailure::none:
      return std::move(file.bytes);
    case ReadFailure::too_large:
      return make_error(too_large(name));
    case ReadFailure::cannot_open:
    case ReadFailure::cannot_read:
      break;
  }
  return make_error("cannot read " + name + ": " + system_error_text(file.os_error));
}

Result<MappedInput> map_input_file(const fs::path& path) {
  const std::string name = path_for_message(path);
  std::error_code ec;
  if (fs::is_directory(fs::status(path, ec))) return make_error(name + " is a folder, not a file");
  Result<MappedInput> input = MappedInput::open(path);
  if (!input) return make_error("cannot read " + name + ": " + input.error().text);
  if (input->bytes().size() > MAX_INPUT_BYTES) return make_error(too_large(name));
  return input;
}

// Which copy of the marker text is the launcher's. The build (korvalin_embed in
// cmake/embed.cmake) writes, in the section .rdata$kvpkg that the linker merges into .rdata,
// the marker at a 16-byte boundary, the package's length (u64) and the package, and nothing
// else in a launcher holds the marker text: the launcher's code finds its package through
// linker symbols, never through the marker. Other copies of the text do occur: in kvpack's
// own binary (the constant above), inside package content (an entry's stream, a packed
// launcher, the overlay in the resource section) and after the sections (a certificate,
// appended data). So the launcher's marker is the first one, in file order, that
//   - lies in the mapped file data of a read-only initialised-data section that is not the
//     resource section (so not in code, writable data, the overlay or the file's tail),
//   - sits at an RVA that is a multiple of 16, and
//   - is followed by a length whose block ends inside that section's data.
// A copy inside the package comes after the launcher's marker, so taking the first is
// right; one whose length does not fit can never be the launcher's, which always fits.
// The block is then the built-in package whether or not it parses: one that does not parse
// is reported as invalid, never passed over for a later copy.
std::optional<ContainedPackage> find_builtin_package(const PeImage& image) {
  const ByteView file = image.file;
  const std::string_view marker = BUILTIN_PACKAGE_MARKER;
  const PeDirectory resources = image.directories.size() > PE_DIRECTORY_RESOURCE
                                    ? image.directories[PE_DIRECTORY_RESOURCE]
                                    : PeDirectory{};
  std::optional<std::uint64_t> best_at;
  std::uint64_t best_length = 0;
  for (const PeSection& s : image.sections) {
    if (!is_read_only_data(s) || s.raw_size == 0) continue;
    if (resources.size != 0 && holds_rva(s, resources.address)) continue;
    const std::uint64_t begin = s.raw_offset;
    const std::uint64_t end = begin + std::min(s.raw_size, pe_section_extent(s));
    const std::string_view data(reinterpret_cast<const char*>(file.data() + begin), static_cast<std::size_t>(end - begin));
    for (std::size_t pos = data.find(marker); pos != std::string_view::npos; pos = data.find(marker, pos + 1)) {
      const std::uint64_t at = begin + pos;
      if (best_at && at >= *best_at) break;
      if ((std::uint64_t{s.virtual_address} + pos) % 16 != 0) continue;
      if (pos + marker.size() + 8 > data.size()) break;
      const std::uint64_t length = load_le64(file.data() + at + marker.size());
      if (length > data.size() - (pos + marker.size() + 8)) continue;
      best_at = at;
      best_length = length;
      break;
    }
  }
  if (!best_at) return std::nullopt;
  const std::uint64_t start = *best_at + marker.size() + 8;
  const ByteView block = file.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(best_length));
  return ContainedPackage{"built-in package", start, block, parse_package(block)};
}

Result<std::unique_ptr<FileContents>> read_packages(const fs::path& path) {
  Result<std::vector<std::uint8_t>> bytes = read_input_file(path);
  if (!bytes) return bytes.error();
  return packages_in(std::move(*bytes), path_for_message(path));
}

Result<std::unique_ptr<FileContents>> packages_in(std::vector<std::uint8_t> bytes, const std::string& name) {
  auto contents = std::make_unique<FileContents>();
  contents->bytes = std::move(bytes);
  const ByteView all(contents->bytes);

  if (all.size() >= PACKAGE_MAGIC.size() &&
      std::memcmp(all.data(), PACKAGE_MAGIC.data(), PACKAGE_MAGIC.size()) == 0) {
    std::optional<Package> package = parse_package(all);
    if (!package) return make_error(name + " is not a valid package");
    contents->packages.push_back(ContainedPackage{"package", 0, all, std::move(*package)});
    return contents;
  }
  const std::string neither = name + " is neither a package nor a launcher with a built-in package";
  // A launcher is a PE image; its built-in package lies in the image's read-only data.
  const Result<PeImage> image = parse_pe(all);
  if (!image) {
    const bool looks_like_pe = all.size() >= 2 && all[0] == 'M' && all[1] == 'Z';
    return make_error(looks_like_pe ? neither + " (" + image.error().text + ")" : neither);
  }
  contents->launcher = true;
  if (std::optional<ContainedPackage> builtin = find_builtin_package(*image))
    contents->packages.push_back(std::move(*builtin));
  const Result<std::optional<ByteView>> resource = read_kvpkg_resource(*image);
  if (!resource) return make_error(name + ": " + resource.error().text);
  // A resource of size 0 counts as none, as the launcher sees it.
  if (*resource && !(*resource)->empty()) {
    const ByteView block = **resource;
    std::optional<Package> package = parse_package(block);
    if (!package) return make_error(name + ": the KVPKG resource (overlay) is not a valid package");
    const std::uint64_t offset = static_cast<std::uint64_t>(block.data() - all.data());
    contents->packages.push_back(
        ContainedPackage{"overlay (KVPKG resource)", offset, block, std::move(*package), true});
  }
  if (!contents->packages.empty()) {
    const Result<std::optional<ByteView>> settings = read_settings_resource(*image);
    if (!settings) return make_error(name + ": " + settings.error().text);
    contents->settings = *settings;
    return contents;
  }
  return make_error(neither);
}

Result<LauncherSettings> launcher_settings_of(const FileContents& file) {
  if (!file.settings) return read_launcher_settings(std::nullopt);
  const std::string_view record(reinterpret_cast<const char*>(file.settings->data()), file.settings->size());
  Result<LauncherSettings> settings = read_launcher_settings(record);
  // The launcher says only that the app id is refused; kvpack says why.
  if (const Result<LauncherSettings> parsed = parse_launcher_settings(record); !settings && parsed)
    return make_error(settings.error().text + " (it " + std::string(app_id_problem(parsed->app_id)) + ")");
  return settings;
}

std::string settings_lines(const LauncherSettings& settings) {
  const std::string id =
      settings.app_id.empty() ? "none, the install folder is named for the program" : printable(settings.app_id);
  return "app id: " + id + "\nname modes: " + (settings.name_modes ? "on" : "off") + "\n";
}

}  // namespace korvalin
