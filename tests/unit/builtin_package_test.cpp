// Which copy of the marker text is a launcher's built-in package (find_builtin_package),
// as a table of images assembled byte by byte: the launcher's marker lies in read-only
// data that is not the resource section, at an RVA that is a multiple of 16, with a length
// whose block fits in the section; the first such copy wins, valid package or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/contents.h"
#include "pe/pe_image.h"
#include "pe_test_image.h"

namespace korvalin {
namespace {

using testing_pe::TestImageSpec;
using testing_pe::TestSection;

constexpr std::uint32_t kReadOnly = 0x40000040;   // initialised data, read
constexpr std::uint32_t kWritable = 0xC0000040;   // initialised data, read, write
constexpr std::uint32_t kCode = 0x60000020;       // code, execute, read
constexpr std::uint32_t kExecData = 0x60000040;   // initialised data, execute, read

const std::string kEmptyPackage = "korvalinkorvalin";
const std::string kNoPackage = "korvalin-not-pkg";

// The marker, the length of `block` (or `length` when given) as a u64, then `block`.
std::string piece(const std::string& block, std::optional<std::uint64_t> length = std::nullopt) {
  std::string out(BUILTIN_PACKAGE_MARKER);
  std::uint64_t n = length.value_or(block.size());
  for (int i = 0; i < 8; ++i, n >>= 8) out += static_cast<char>(n & 0xFF);
  return out + block;
}

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct Section {
  std::string data;
  std::uint32_t characteristics = kReadOnly;
  std::uint32_t virtual_size = 0;
};

struct BuiltinCase {
  const char* name;
  std::vector<Section> sections;
  int resource_section;                // -1: none
  std::string tail;                    // after the last section
  int found_section;                   // -1: no built-in package
  std::size_t found_at;                // the marker's offset inside that section's data
  std::string block;                   // the block found
  bool valid;                          // it parses as a package
};

const std::string kPad(16, '\0');

std::vector<BuiltinCase> builtin_cases() {
  return {
      {"in read-only data at a 16-byte boundary", {{kPad + piece(kEmptyPackage)}}, -1, "", 0, 16, kEmptyPackage, true},
      {"a block that is no package is the launcher's all the same",
       {{piece(kNoPackage) + kPad + piece(kEmptyPackage)}}, -1, "", 0, 0, kNoPackage, false},
      {"no marker", {{"read-only data of a program"}}, -1, "", -1, 0, "", false},
      {"an odd offset is passed over for the next boundary",
       {{std::string(1, 'x') + piece(kNoPackage) + std::string(7, '\0') + piece(kEmptyPackage)}}, -1, "", 0, 48,
       kEmptyPackage, true},
      {"an offset of 8 is no 16-byte boundary", {{std::string(8, '\0') + piece(kEmptyPackage)}}, -1, "", -1, 0, "", false},
      {"a length past the section is passed over",
       {{piece("x", std::uint64_t{1} << 40) + std::string(7, '\0') + piece(kEmptyPackage)}}, -1, "", 0, 32,
       kEmptyPackage, true},
      {"a length one byte past the section", {{piece(kEmptyPackage, kEmptyPackage.size() + 1)}}, -1, "", -1, 0, "", false},
      {"a length that ends exactly at the section's end", {{piece(kEmptyPackage)}}, -1, "", 0, 0, kEmptyPackage, true},
      {"a marker cut short by the section's end", {{kPad + std::string(BUILTIN_PACKAGE_MARKER) + "abc"}}, -1, "", -1, 0,
       "", false},
      {"writable data is passed over", {{piece(kNoPackage), kWritable}, {piece(kEmptyPackage)}}, -1, "", 1, 0,
       kEmptyPackage, true},
      {"code is passed over", {{piece(kNoPackage), kCode}, {piece(kEmptyPackage)}}, -1, "", 1, 0, kEmptyPackage, true},
      {"executable data is passed over", {{piece(kNoPackage), kExecData}, {piece(kEmptyPackage)}}, -1, "", 1, 0,
       kEmptyPackage, true},
      {"the resource section is passed over", {{kPad + piece(kNoPackage)}, {piece(kEmptyPackage)}}, 0, "", 1, 0,
       kEmptyPackage, true},
      {"only the resource section holds one", {{kPad + piece(kEmptyPackage)}}, 0, "", -1, 0, "", false},
      {"the first in file order of two sections",
       {{kPad + piece(kEmptyPackage)}, {piece(kNoPackage)}}, -1, "", 0, 16, kEmptyPackage, true},
      {"a copy behind the block is not taken",
       {{piece(kEmptyPackage) + kPad + piece(kNoPackage)}}, -1, "", 0, 0, kEmptyPackage, true},
      {"after the last section is no section's", {{"nothing here"}}, -1, kPad + piece(kEmptyPackage), -1, 0, "", false},
      {"beyond the virtual size is not mapped",
       {{kPad + kPad + piece(kEmptyPackage), kReadOnly, 16}}, -1, "", -1, 0, "", false},
      {"a block may not reach past the virtual size",
       {{piece(kEmptyPackage), kReadOnly, 30}}, -1, "", -1, 0, "", false},
  };
}

TEST(FindBuiltinPackage, TheLaunchersMarkerOnly) {
  for (const BuiltinCase& c : builtin_cases()) {
    SCOPED_TRACE(c.name);
    TestImageSpec image_spec;
    for (const Section& s : c.sections)
      image_spec.sections.push_back(TestSection{".rdata", bytes(s.data), s.virtual_size, s.characteristics});
    image_spec.resource_section = c.resource_section;
    image_spec.tail = bytes(c.tail);
    const std::vector<std::uint8_t> file = testing_pe::build_test_image(image_spec);
    const Result<PeImage> image = parse_pe(file);
    ASSERT_TRUE(image.has_value()) << image.error().text;

    const std::optional<ContainedPackage> found = find_builtin_package(*image);
    if (c.found_section < 0) {
      EXPECT_FALSE(found.has_value()) << "at " << found->offset;
      continue;
    }
    ASSERT_TRUE(found.has_value());
    const std::uint64_t section_start = image->sections[static_cast<std::size_t>(c.found_section)].raw_offset;
    EXPECT_EQ(found->offset, section_start + c.found_at + BUILTIN_PACKAGE_MARKER.size() + 8);
    EXPECT_EQ(std::string(found->block.begin(), found->block.end()), c.block);
    EXPECT_EQ(found->package.has_value(), c.valid);
    EXPECT_EQ(found->label, "built-in package");
    EXPECT_FALSE(found->overlay);
  }
}

}  // namespace
}  // namespace korvalin
