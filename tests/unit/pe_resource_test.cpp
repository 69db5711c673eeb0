/*
 * Checks how PE resource trees are read, ordered and built, using images assembled in memory. A
 * resource directory, placed by hand or made by build_resource_section, becomes the second section
 * of a test image; parse_pe opens it and read_resource_tree turns the directory into types, names
 * and languages. The reader is tried on hand-placed bytes first and then serves to check the
 * builder. Resource data in a tree is a view, so the bytes behind it have to live until the last
 * comparison.
 */
#include "pe/pe_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe_test_image.h"

namespace korvalin {
namespace {

using namespace testing_pe;
using Bytes = std::vector<std::uint8_t>;

// An image whose second section holds `resources` (built for RVA 0x2000) as its resource directory.
Bytes image_with_resources(const Bytes& resources) {
  TestImageSpec image_spec;
  // This section takes RVA 0x1000 and so moves the next one to 0x2000. Data entries hold RVAs, not
  // offsets, so resources built for 0x2000 would point to the wrong place without it.
  image_spec.sections.push_back({".text", Bytes(0x100, 0xC3), 0, 0x60000020});
  image_spec.sections.push_back({".rsrc", resources, 0, 0x40000040});
  image_spec.resource_section = 1;
  return build_test_image(image_spec);
}

// The tree views `file`: keep it alive as long as the tree.
ResourceTree read_tree(Bytes&& file) = delete;
// Failures are recorded with EXPECT because ASSERT returns without a value, which does not compile
// here. After a failure the caller goes on with an empty tree, but the test still counts as
// failed.
ResourceTree read_tree(const Bytes& file) {
  const Result<PeImage> image = parse_pe(file);
  EXPECT_TRUE(image) << image.error().text;
  if (!image) return {};
  Result<ResourceTree> tree = read_resource_tree(*image);
  EXPECT_TRUE(tree) << tree.error().text;
  return tree ? *tree : ResourceTree{};
}

ByteView view_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// `data` must outlive the leaf (literals and static strings here).
ResourceLanguage leaf(std::uint32_t language, std::string_view data, std::uint32_t code_page = 0) {
  ResourceLanguage l;
  l.language = resource_id(language);
  l.data = view_of(data);
  l.code_page = code_page;
  return l;
}

TEST(ReadResourceTree, ReadsAHandMadeDirectory) {
  // The RVA has to be where the section lands: the entry for "abc" holds 0x2000 + 0x100, which
  // leads back to offset 0x100 of the section.
  const Bytes file = image_with_resources(hand_made_resources(0x2000));
  const ResourceTree tree = read_tree(file);
  ASSERT_EQ(tree.types.size(), 2u);
  EXPECT_EQ(tree.types[0].type, resource_id(RT_RCDATA_ID));
  ASSERT_EQ(tree.types[0].names.size(), 2u);
  EXPECT_EQ(tree.types[0].names[0].name, resource_name(u"KVPKG"));
  ASSERT_EQ(tree.types[0].names[0].languages.size(), 1u);
  EXPECT_EQ(tree.types[0].names[0].languages[0], leaf(0, "abc"));
  EXPECT_EQ(tree.types[0].names[1].name, resource_id(7));
  EXPECT_EQ(tree.types[0].names[1].languages[0], leaf(0, "xy"));
  EXPECT_EQ(tree.types[1].type, resource_id(RT_MANIFEST_ID));
  EXPECT_EQ(tree.types[1].names[0].name, resource_id(1));
  EXPECT_EQ(tree.types[1].names[0].languages[0], leaf(1033, "<m/>", 1252));
}

TEST(ReadResourceTree, NoResourceDirectoryIsAnEmptyTree) {
  TestImageSpec image_spec;
  image_spec.sections.push_back({".text", Bytes(0x10, 0xC3), 0, 0x60000020});
  const Bytes file = build_test_image(image_spec);
  EXPECT_EQ(read_tree(file), ResourceTree{});
}

TEST(ReadResourceTree, RefusesMalformedDirectories) {
  struct Case {
    const char* what;
    std::size_t at;     // offset inside the hand-made directory
    std::uint32_t value;
    const char* reason;
  };
  // A set high bit in an entry's target means another table, a clear one a data entry; in a name
  // it means a string offset. So 0xD0 at 0x14 makes the first type point at data, and 0x80000000 |
  // 0x70 at 0x6C puts a table where a language should lead to data.
  const Case cases[] = {
      {"type table offset past the section", 0x14, 0x80000000 | 0x1000, "table lies outside"},
      {"too many entries for the section", 0x0E, 0xFFFF, "entries run past"},
      {"string name past the section", 0x30, 0x80000000 | 0x7FF, "name lies outside"},
      {"type entry pointing at data", 0x14, 0xD0, "type entry points at data"},
      {"name entry pointing at data", 0x34, 0xD0, "name entry points at data"},
      {"fourth level", 0x6C, 0x80000000 | 0x70, "more than three levels"},
      {"table reached twice", 0x1C, 0x80000000 | 0x20, "reached twice"},
      {"data entry reached twice", 0x84, 0xD0, "reached twice"},
      {"data outside the file", 0xD0, 0x9000, "outside the file's section data"},
      {"data larger than the section", 0xD4, 0x1000, "outside the file's section data"},
  };
  for (const Case& c : cases) {
    Bytes resources = hand_made_resources(0x2000);
    // put32 overwrites four bytes: at 0x0E the id count becomes 0xFFFF and the low half of the
    // first entry's id becomes 0. 65535 entries of 8 bytes cannot fit in a section of 0x114 bytes.
    put32(resources, c.at, c.value);
    const Bytes file = image_with_resources(resources);
    const Result<PeImage> image = parse_pe(file);
    // The patch stays inside the section data, so the image itself must still parse; the refusal
    // has to come from read_resource_tree.
    ASSERT_TRUE(image) << c.what << ": " << image.error().text;
    const Result<ResourceTree> tree = read_resource_tree(*image);
    ASSERT_FALSE(tree) << c.what;
    EXPECT_NE(tree.error().text.find(c.reason), std::string::npos) << c.what << ": " << tree.error().text;
  }
}

TEST(ResourceOrder, NamesFirstWithoutRegardToCaseThenIdsAscending) {
  // Expected order; the tree below lists them shuffled.
  const std::vector<ResourceId> order = {
      resource_name(u"A"),      resource_name(u"ab"),  resource_name(u"ABC"), resource_name(u"B_"),
      resource_name(u"b\u00e9"),  // U+00E9 folds to U+00C9 > '_'
      resource_name(u"KVPKG"),  resource_id(1),        resource_id(3),        resource_id(24),
      resource_id(0x7FFF),
  };
  // Pairs with i == j are included, so an id must not be less than itself, as sorting requires.
  // "ab" before "ABC" shows that a name comes before a longer one it begins.
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t j = 0; j < order.size(); ++j)
      EXPECT_EQ(resource_id_less(order[i], order[j]), i < j) << i << " " << j;
  EXPECT_TRUE(resource_id_matches(resource_name(u"kvpkg"), resource_name(u"KVPKG")));
  EXPECT_FALSE(resource_id_matches(resource_name(u"KVPKG1"), resource_name(u"KVPKG")));
  EXPECT_FALSE(resource_id_matches(resource_id(10), resource_name(u"10")));

  ResourceTree tree;
  tree.types.push_back({resource_id(RT_RCDATA_ID), {}, {}});
  // The indices 0 to 9 appear once each, out of order. The languages are given as 1033 before 0,
  // so the sort has to reach the third level too.
  for (std::size_t k : {7, 2, 9, 0, 5, 1, 8, 3, 6, 4}) {
    ResourceName name{order[k], {}, {leaf(1033, "x"), leaf(0, "y")}};
    tree.types[0].names.push_back(name);
  }
  sort_resource_tree(tree);
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(tree.types[0].names[i].name, order[i]) << i;
    EXPECT_EQ(tree.types[0].names[i].languages[0].language, resource_id(0));
  }
}

// The types are listed out of order (24, 3, 10, then a named one) to give the builder something to
// sort. The tree has 1 + 3 + 4 + 1 = 9 leaves, the count the layout test expects.
ResourceTree sample_tree() {
  ResourceTree tree;
  tree.table.time_stamp = 0x12345678;
  ResourceType manifest{resource_id(RT_MANIFEST_ID), {}, {}};
  manifest.names.push_back({resource_id(1), {}, {leaf(1033, "<assembly/>", 65001)}});
  ResourceType icons{resource_id(RT_ICON_ID), {}, {}};
  // Static because the leaves still view these strings after the function returns. The sizes 37,
  // 74 and 111 are not multiples of 8, so aligned data after them needs padding.
  static const std::string icon_bytes[] = {std::string(37, 'b'), std::string(74, 'c'), std::string(111, 'd')};
  for (std::uint32_t i = 1; i <= 3; ++i) icons.names.push_back({resource_id(i), {}, {leaf(1033, icon_bytes[i - 1])}});
  ResourceType data{resource_id(RT_RCDATA_ID), {7, 0, 4, 2}, {}};
  data.names.push_back({resource_name(u"KVPKG"), {}, {leaf(0, "korvalin package bytes")}});
  data.names.push_back({resource_name(u"OTHER"), {}, {leaf(1031, "de"), leaf(1033, "en"), leaf(0, "")}});
  ResourceType named_type{resource_name(u"MYTYPE"), {}, {}};
  named_type.names.push_back({resource_id(5), {}, {leaf(0, std::string_view("\0", 1))}});
  tree.types = {manifest, icons, data, named_type};
  return tree;
}

TEST(BuildResourceSection, RoundTripsThroughTheReader) {
  ResourceTree expected = sample_tree();
  sort_resource_tree(expected);
  const Bytes section = build_resource_section(sample_tree(), 0x2000);
  const Bytes file = image_with_resources(section);
  const ResourceTree back = read_tree(file);
  EXPECT_EQ(back, expected);
  // Rebuilding what was read gives the same bytes.
  EXPECT_EQ(build_resource_section(back, 0x2000), section);
}

TEST(BuildResourceSection, LayoutFollowsTheSystemsRules) {
  const Bytes section = build_resource_section(sample_tree(), 0x5000);
  const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(section[at] | (section[at + 1] << 8)); };
  const auto u32 = [&](std::size_t at) { return get32(section, at); };
  // Root: one named type first, then ids 3, 10, 24.
  EXPECT_EQ(u32(4), 0x12345678u);
  // The counts end a 16-byte table header, and 8-byte entries follow: names at 16, 24, 32 and 40,
  // targets four bytes after each. That is why u32(36) below leads to the RCDATA table.
  EXPECT_EQ(u16(12), 1u);
  EXPECT_EQ(u16(14), 3u);
  EXPECT_NE(u32(16) & 0x80000000u, 0u);
  EXPECT_EQ(u32(24), RT_ICON_ID);
  EXPECT_EQ(u32(32), RT_RCDATA_ID);
  EXPECT_EQ(u32(40), RT_MANIFEST_ID);
  // The named type's string: length, then UTF-16 code units.
  const std::size_t s = u32(16) & 0x7FFFFFFF;
  EXPECT_EQ(u16(s), 6u);
  EXPECT_EQ(u16(s + 2), static_cast<std::uint32_t>('M'));
  // Every data entry holds an RVA inside the section, 8-byte aligned, with the exact size.
  const Bytes file = image_with_resources(build_resource_section(sample_tree(), 0x2000));
  const ResourceTree back = read_tree(file);
  std::size_t leaves = 0;
  for (const ResourceType& t : back.types)
    for (const ResourceName& n : t.names) leaves += n.languages.size();
  EXPECT_EQ(leaves, 9u);
  // The RCDATA table keeps its header fields.
  const std::size_t rcdata = u32(36) & 0x7FFFFFFF;
  EXPECT_EQ(u32(rcdata), 7u);
  EXPECT_EQ(u16(rcdata + 8), 4u);
  EXPECT_EQ(u16(rcdata + 10), 2u);
  EXPECT_EQ(u16(rcdata + 12), 2u);  // two named entries
  // Walk to "KVPKG" / language 0 and check its data entry.
  const std::size_t kvpkg_name = u32(rcdata + 16) & 0x7FFFFFFF;
  EXPECT_EQ(u16(kvpkg_name), 5u);
  const std::size_t languages = u32(rcdata + 20) & 0x7FFFFFFF;
  // The table's single entry follows its 16-byte header, with the language at 16 and the target at
  // 20. No high bit is masked off, because the target is a data entry.
  const std::size_t entry = u32(languages + 20);
  EXPECT_EQ(entry % 4, 0u);
  const std::uint32_t rva = u32(entry);
  EXPECT_EQ(rva % 8, 0u);
  // ASSERT, because with a smaller RVA the subtraction below would wrap and the string would be
  // read outside the section.
  ASSERT_GE(rva, 0x5000u);
  EXPECT_EQ(u32(entry + 4), 22u);  // strlen("korvalin package bytes")
  const std::size_t data = rva - 0x5000;
  EXPECT_EQ(std::string(section.begin() + data, section.begin() + data + 22), "korvalin package bytes");
}

TEST(BuildResourceSection, EmptyTreeIsARootTable) {
  const Bytes section = build_resource_section(ResourceTree{}, 0x3000);
  // Even without types the root keeps its 16-byte header, here with zero counts and zero header
  // fields.
  EXPECT_EQ(section, Bytes(16, 0));
  const Bytes file = image_with_resources(section);
  EXPECT_EQ(read_tree(file), ResourceTree{});
}

}  // namespace
}  // namespace korvalin
