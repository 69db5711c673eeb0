// Finding a launcher's built-in package (find_builtin_package) in any image the PE reader
// accepts: it never reads outside the file; what it finds is the first copy of the marker,
// in file order, that a launcher could have written (a brute-force scan of every offset of
// every section says which); bytes appended after the image change nothing, even another
// marker with a fitting block; and `list` and `verify` (packages_in) see the same block.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "pack/contents.h"
#include "pe/pe_image.h"

using namespace korvalin;

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "builtin_fuzz: %s\n", what);
  __builtin_trap();
}

std::uint64_t le64(const std::uint8_t* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// The file offset of the launcher's marker by the rule in contents.cpp, checked at every
// offset of every section one by one: a read-only initialised-data section (not code, not
// writable, not executable) that does not hold the resource directory; the marker at an
// RVA that is a multiple of 16; its length and block inside the section's file data.
std::optional<std::uint64_t> first_marker(const PeImage& image) {
  const std::size_t marker = BUILTIN_PACKAGE_MARKER.size();
  const PeDirectory resources = image.directories.size() > PE_DIRECTORY_RESOURCE
                                    ? image.directories[PE_DIRECTORY_RESOURCE]
                                    : PeDirectory{};
  std::optional<std::uint64_t> first;
  for (const PeSection& s : image.sections) {
    const std::uint32_t c = s.characteristics;
    const bool read_only_data = (c & PE_SCN_CNT_INITIALIZED_DATA) != 0 && (c & PE_SCN_MEM_READ) != 0 &&
                                (c & (0x00000020u | 0x20000000u | 0x80000000u)) == 0;
    if (!read_only_data || s.raw_size == 0) continue;
    const std::uint64_t extent = pe_section_extent(s);
    if (resources.size != 0 && resources.address >= s.virtual_address &&
        resources.address - s.virtual_address < extent)
      continue;
    const std::uint64_t begin = s.raw_offset;
    const std::uint64_t end = begin + std::min<std::uint64_t>(s.raw_size, extent);
    for (std::uint64_t at = begin; at + marker + 8 <= end; ++at) {
      if (std::memcmp(image.file.data() + at, BUILTIN_PACKAGE_MARKER.data(), marker) != 0) continue;
      if ((s.virtual_address + (at - begin)) % 16 != 0) continue;
      if (le64(image.file.data() + at + marker) > end - (at + marker + 8)) continue;
      if (!first || at < *first) first = at;
      break;
    }
  }
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file(data, size);
  const Result<PeImage> image = parse_pe(file);
  if (!image) return 0;
  const std::optional<ContainedPackage> found = find_builtin_package(*image);
  const std::optional<std::uint64_t> expected = first_marker(*image);
  const std::size_t marker = BUILTIN_PACKAGE_MARKER.size();

  check(found.has_value() == expected.has_value(), "a built-in package exactly when a marker qualifies");
  if (found) {
    check(found->offset == *expected + marker + 8, "the block follows the first qualifying marker and its length");
    check(found->block.data() == data + found->offset, "the block views the file at its offset");
    check(found->offset + found->block.size() <= size, "the block lies inside the file");
    check(found->block.size() == le64(data + *expected + marker), "the block has the marker's length");
    check(found->package.has_value() == parse_package(found->block).has_value(),
          "a Package exactly when the block parses");
  }

  // A tail after the image (a certificate, appended data) holding a marker with a fitting
  // block is no launcher's: nothing found changes.
  std::vector<std::uint8_t> longer(data, data + size);
  const std::size_t pad = (16 - longer.size() % 16) % 16;
  longer.insert(longer.end(), pad, 0);
  longer.insert(longer.end(), BUILTIN_PACKAGE_MARKER.begin(), BUILTIN_PACKAGE_MARKER.end());
  static const std::uint8_t kTail[] = "korvalinkorvalin";
  for (int i = 0; i < 8; ++i) longer.push_back(i == 0 ? sizeof kTail - 1 : 0);
  longer.insert(longer.end(), kTail, kTail + sizeof kTail - 1);
  const Result<PeImage> extended = parse_pe(longer);
  if (extended) {
    const std::optional<ContainedPackage> again = find_builtin_package(*extended);
    check(again.has_value() == found.has_value(), "a tail adds or removes no built-in package");
    if (again && found) {
      check(again->offset == found->offset && again->block.size() == found->block.size(),
            "a tail moves no built-in package");
    }
  }

  // list and verify read the same block.
  Result<std::unique_ptr<FileContents>> contents = packages_in(std::vector<std::uint8_t>(data, data + size), "fuzz");
  if (contents && (*contents)->launcher) {
    const ContainedPackage* builtin = (*contents)->builtin();
    check((builtin != nullptr) == found.has_value(), "packages_in finds the same built-in package");
    if (builtin && found) check(builtin->offset == found->offset, "packages_in sees it at the same offset");
  }
  return 0;
}
