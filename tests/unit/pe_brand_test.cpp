/*
 * Tests that write an icon and version details into a PE image and read them back from the
 * result's resource tree. Images and icon files are built in memory, brand_image turns bytes and
 * options into new bytes, and tree_of, type_of and version_of take the result apart. Results are
 * branded again to show that a repeat changes nothing and that a partial set of options leaves
 * other fields alone. A tree refers to the bytes it was read from, and type_of points into the
 * tree it is given, so both must stay alive while in use.
 */
#include "pe/pe_brand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/pe_attach.h"
#include "pe_test_image.h"

namespace korvalin {
namespace {

using namespace testing_pe;
using Bytes = std::vector<std::uint8_t>;

// Test images: the hand-made resources (a manifest, "KVPKG" and RT_RCDATA 7, no icon and
// no version record) last, or followed by another section.
Bytes image(bool resources_last) {
  TestImageSpec image_spec;
  image_spec.sections.push_back({".text", Bytes(0x250, 0xC3), 0, 0x60000020});
  // The data is built for section_rva(1), so .rsrc has to remain the second section. With .reloc
  // behind it, a rewrite must add a section instead of working in place, so the two values of the
  // flag take different paths.
  image_spec.sections.push_back({".rsrc", hand_made_resources(section_rva(1)), 0, 0x40000040});
  image_spec.resource_section = 1;
  if (!resources_last) image_spec.sections.push_back({".reloc", Bytes(0x30, 0x11), 0, 0x42000040});
  return build_test_image(image_spec);
}

// A .ico of a 16 px DIB and a 256 px PNG image.
Bytes ico() {
  // A 6-byte header and two 16-byte entries make 38 bytes, and the images follow. The DIB lands at
  // offset 38 and is 48 bytes long, which puts the PNG at 86.
  Bytes b(6 + 2 * 16, 0);
  put16(b, 2, 1);
  put16(b, 4, 2);
  Bytes dib(48, 0x44);
  put32(dib, 0, 40);
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  const Bytes* images[] = {&dib, &png};
  for (int i = 0; i < 2; ++i) {
    // A size byte cannot hold 256, so the format uses 0 for it.
    b[6 + 16 * i] = b[7 + 16 * i] = i == 0 ? 16 : 0;
    put16(b, 6 + 16 * i + 4, 1);
    put16(b, 6 + 16 * i + 6, 32);
    put32(b, 6 + 16 * i + 8, static_cast<std::uint32_t>(images[i]->size()));
    // b.size() is this image's offset only until the insert below, so the entry has to be filled
    // in first.
    put32(b, 6 + 16 * i + 12, static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), images[i]->begin(), images[i]->end());
  }
  return b;
}

// Reads back a branded image; the tree views `file`.
ResourceTree tree_of(Bytes&&) = delete;
ResourceTree tree_of(const Bytes& file) {
  Result<PeImage> image = parse_pe(file);
  EXPECT_TRUE(image) << image.error().text;
  if (!image) return {};
  Result<ResourceTree> tree = read_resource_tree(*image);
  EXPECT_TRUE(tree) << tree.error().text;
  if (!tree) return {};
  // The fixed order lets trees of different images compare equal and lets tests index names and
  // languages.
  sort_resource_tree(*tree);
  return *tree;
}

// Returns null when the tree has no such type. The pointer leads into `tree`, so it must not
// outlive it.
const ResourceType* type_of(const ResourceTree& tree, std::uint32_t id) {
  for (const ResourceType& t : tree.types)
    if (t.type == resource_id(id)) return &t;
  return nullptr;
}

VersionRecord version_of(const ResourceTree& tree) {
  const ResourceType* type = type_of(tree, RT_VERSION_ID);
  EXPECT_NE(type, nullptr);
  if (type == nullptr) return {};
  // Checking the name and language here means that each test reading the record also checks where
  // it was stored. at() throws on a missing entry, which gtest reports as a failure, instead of
  // reading out of bounds.
  EXPECT_EQ(type->names.size(), 1u);
  EXPECT_EQ(type->names.at(0).name, resource_id(VERSION_RESOURCE_NAME));
  EXPECT_EQ(type->names.at(0).languages.at(0).language, resource_id(RESOURCE_LANGUAGE_EN_US));
  Result<VersionRecord> record = parse_version_resource(type->names.at(0).languages.at(0).data);
  EXPECT_TRUE(record) << record.error().text;
  return record ? *record : VersionRecord{};
}

BrandOptions everything(const Bytes& icon_file) {
  BrandOptions o;
  Result<IconFile> icon = parse_ico(icon_file);
  EXPECT_TRUE(icon) << icon.error().text;
  if (icon) o.icon = *icon;
  o.version = VersionNumber{{2, 5, 0, 17}};
  o.product_name = u"Acme Portable";
  o.company = u"Acme Ärzte GmbH";
  o.description = u"Acme, one file";
  o.copyright = u"\u00A9 2026 Acme";
  o.original_filename = u"acme-portable.exe";
  return o;
}

TEST(BrandImage, WritesTheVersionRecordAndIconAndKeepsEverythingElse) {
  const Bytes icon_file = ico();
  for (bool last : {true, false}) {
    const Bytes file = image(last);
    const Result<Bytes> out = brand_image(file, everything(icon_file));
    ASSERT_TRUE(out) << out.error().text;
    const ResourceTree before = tree_of(file);
    const ResourceTree after = tree_of(*out);
    EXPECT_EQ(*type_of(after, RT_MANIFEST_ID), *type_of(before, RT_MANIFEST_ID)) << last;
    EXPECT_EQ(*type_of(after, RT_RCDATA_ID), *type_of(before, RT_RCDATA_ID)) << last;
    EXPECT_EQ(after.types.size(), before.types.size() + 3) << last << ": icons, group, version";

    VersionRecord expected = new_version_record();
    expected.file_version = expected.product_version = VersionNumber{{2, 5, 0, 17}};
    // The first pair is spelled out so that the element type of the list can be deduced; the
    // braces after it convert to that type.
    for (auto [key, value] : {std::pair{u"FileVersion", u"2.5.0.17"}, {u"ProductVersion", u"2.5.0.17"},
                              {u"ProductName", u"Acme Portable"}, {u"CompanyName", u"Acme Ärzte GmbH"},
                              {u"FileDescription", u"Acme, one file"}, {u"LegalCopyright", u"\u00A9 2026 Acme"},
                              {u"OriginalFilename", u"acme-portable.exe"}})
      set_version_string(expected, key, value);
    EXPECT_EQ(version_of(after), expected) << last;
    ASSERT_NE(type_of(after, RT_ICON_ID), nullptr);
    // Each image of the .ico becomes an RT_ICON entry of its own, while a single group lists both.
    EXPECT_EQ(type_of(after, RT_ICON_ID)->names.size(), 2u) << last;
    EXPECT_EQ(type_of(after, RT_GROUP_ICON_ID)->names.at(0).name, resource_id(1)) << last;

    // The section data before the resources is untouched.
    const PeImage a = *parse_pe(file);
    EXPECT_TRUE(std::equal(file.begin() + a.sections[0].raw_offset,
                           file.begin() + a.sections[0].raw_offset + a.sections[0].raw_size,
                           out->begin() + a.sections[0].raw_offset))
        << last;
    // Branding the result again the same way changes nothing.
    const Result<Bytes> again = brand_image(*out, everything(icon_file));
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(*again, *out) << last;
  }
}

TEST(BrandImage, ChangesOnlyTheFieldsGiven) {
  const Bytes icon_file = ico();
  const Result<Bytes> first = brand_image(image(true), everything(icon_file));
  ASSERT_TRUE(first) << first.error().text;
  const ResourceTree first_tree = tree_of(*first);
  const VersionRecord first_record = version_of(first_tree);

  // Each case sets one option and states the full record expected, made from a copy of
  // first_record. Comparing whole records shows that the other fields stay. The version case is
  // the widest, with both numbers and both strings changing.
  const struct {
    const char* name;
    BrandOptions options;
    VersionRecord expected;
  } cases[] = {
      {"--company", [] { BrandOptions o; o.company = u"Other Co"; return o; }(),
       [&] { VersionRecord r = first_record; set_version_string(r, u"CompanyName", u"Other Co"); return r; }()},
      {"--version", [] { BrandOptions o; o.version = VersionNumber{{3, 0, 0, 0}}; return o; }(),
       [&] {
         VersionRecord r = first_record;
         r.file_version = r.product_version = VersionNumber{{3, 0, 0, 0}};
         set_version_string(r, u"FileVersion", u"3.0.0.0");
         set_version_string(r, u"ProductVersion", u"3.0.0.0");
         return r;
       }()},
      {"--original-filename", [] { BrandOptions o; o.original_filename = u"x.exe"; return o; }(),
       [&] { VersionRecord r = first_record; set_version_string(r, u"OriginalFilename", u"x.exe"); return r; }()},
  };
  for (const auto& c : cases) {
    const Result<Bytes> out = brand_image(*first, c.options);
    ASSERT_TRUE(out) << c.name << ": " << out.error().text;
    const ResourceTree tree = tree_of(*out);
    EXPECT_EQ(version_of(tree), c.expected) << c.name;
    // No case sets an icon, so the images and their group must come through equal to those already
    // present.
    EXPECT_EQ(*type_of(tree, RT_ICON_ID), *type_of(first_tree, RT_ICON_ID)) << c.name;
    EXPECT_EQ(*type_of(tree, RT_GROUP_ICON_ID), *type_of(first_tree, RT_GROUP_ICON_ID)) << c.name;
  }

  // An icon alone leaves the version record byte for byte.
  BrandOptions icon_only;
  const Bytes other_icon_file = ico();
  icon_only.icon = *parse_ico(other_icon_file);
  const Result<Bytes> out = brand_image(*first, icon_only);
  ASSERT_TRUE(out) << out.error().text;
  // The tree from tree_of(*out) is a temporary that lasts until the comparison is done, long
  // enough for the pointer that type_of returns.
  EXPECT_EQ(*type_of(tree_of(*out), RT_VERSION_ID), *type_of(first_tree, RT_VERSION_ID));
}

TEST(BrandImage, RefusesWhatItCannotBrand) {
  Bytes signed_file = image(true);
  const std::uint32_t at = static_cast<std::uint32_t>(signed_file.size());
  Bytes certificate(24, 0x5A);
  put32(certificate, 0, 24);
  put16(certificate, 4, 0x0200);
  put16(certificate, 6, 0x0002);
  signed_file.insert(signed_file.end(), certificate.begin(), certificate.end());
  // Directory entry 4, at 4 * 8 = 32 bytes, takes the file offset and the size of the certificate
  // table, and marks the image as signed.
  put32(signed_file, kOptional + 112 + 32, at);
  put32(signed_file, kOptional + 112 + 36, 24);

  // A version record that does not parse, under RT_VERSION 1.
  const Bytes file = image(true);
  ResourceTree tree = tree_of(file);
  static const Bytes broken = {4, 0, 0, 0};
  ResourceLanguage language;
  language.language = resource_id(1033);
  // language.data refers to these bytes, so they have to outlive the rewrite below.
  language.data = broken;
  tree.types.push_back({resource_id(RT_VERSION_ID), {}, {{resource_id(1), {}, {language}}}});
  // The rewrite stores the record without parsing it, so the malformed bytes get into the image.
  // The refusal comes later, from brand_image, which has to read the record to change the company.
  const Result<Bytes> broken_version = rewrite_resources(*parse_pe(file), tree, false);
  ASSERT_TRUE(broken_version);

  BrandOptions company;
  company.company = u"Acme";
  const struct {
    const char* name;
    Bytes file;
    const char* says;
  } cases[] = {
      {"not a PE image", Bytes(300, 'x'), "not a PE file"},
      {"a signed image", signed_file, "signed"},
      {"a malformed version record", *broken_version, "malformed version record"},
  };
  for (const auto& c : cases) {
    const Result<Bytes> out = brand_image(c.file, company);
    ASSERT_FALSE(out) << c.name;
    EXPECT_NE(out.error().text.find(c.says), std::string::npos) << c.name << ": " << out.error().text;
  }
  company.strip_signature = true;
  const Result<Bytes> stripped = brand_image(signed_file, company);
  ASSERT_TRUE(stripped) << stripped.error().text;
  EXPECT_FALSE(pe_is_signed(*parse_pe(*stripped)));
  // An unsigned image needs no permission to strip, so the flag is cleared before the comparison.
  // The bytes must be equal all the same, which shows that nothing of the signature remains.
  company.strip_signature = false;
  EXPECT_EQ(*stripped, *brand_image(image(true), company)) << "the same bytes as branding the unsigned image";
}

// A launcher whose icon group exists in English and German (as a resource compiler writes
// a group per LANGUAGE block): branded, each language holds the new group; branded again,
// nothing changes.
TEST(BrandImage, KeepsEachLanguageOfTheIconGroup) {
  const Bytes file = image(true);
  ResourceTree tree = tree_of(file);
  static const Bytes old_image = [] {
    Bytes b(48, 0xEE);
    put32(b, 0, 40);
    return b;
  }();
  // The group of one image, RT_ICON `id`, 16 px.
  const auto old_group = [](std::uint16_t id) {
    // A 6-byte header and one 14-byte entry. An entry in a group resource ends with the 16-bit
    // RT_ICON id at offset 12, where an entry in a .ico file has the offset of the image.
    Bytes g(6 + 14, 0);
    put16(g, 2, 1);
    put16(g, 4, 1);
    g[6] = g[7] = 16;
    put16(g, 6 + 12, id);
    return g;
  };
  static const Bytes english = old_group(1), german = old_group(2);
  const auto leaf = [](std::uint32_t language, const Bytes& data) {
    ResourceLanguage l;
    l.language = resource_id(language);
    l.data = data;
    return l;
  };
  // Each language has an image of its own, id 1 for English and id 2 for German, so both ids must
  // be recognised as belonging to the group being replaced.
  tree.types.push_back({resource_id(RT_ICON_ID), {}, {{resource_id(1), {}, {leaf(1033, old_image)}},
                                                      {resource_id(2), {}, {leaf(1031, old_image)}}}});
  tree.types.push_back({resource_id(RT_GROUP_ICON_ID), {}, {{resource_id(1), {}, {leaf(1031, german), leaf(1033, english)}}}});
  const Result<Bytes> two_languages = rewrite_resources(*parse_pe(file), tree, false);
  ASSERT_TRUE(two_languages) << two_languages.error().text;

  const Bytes icon_file = ico();
  BrandOptions icon_only;
  icon_only.icon = *parse_ico(icon_file);
  const Result<Bytes> out = brand_image(*two_languages, icon_only);
  ASSERT_TRUE(out) << out.error().text;
  const ResourceTree after = tree_of(*out);
  const ResourceType* groups = type_of(after, RT_GROUP_ICON_ID);
  ASSERT_NE(groups, nullptr);
  ASSERT_EQ(groups->names.size(), 1u);
  ASSERT_EQ(groups->names[0].languages.size(), 2u);
  // 1 and 2 are the ids the old images held. The new images can take them only if both old ones
  // are dropped; with either kept, the ids in the group would differ from these.
  const Bytes expected = build_icon_group(*icon_only.icon, {1, 2});
  for (std::size_t i = 0; i < 2; ++i) {
    // Languages come back in ascending order, so 1031 is first, and each must hold the same new
    // group bytes.
    EXPECT_EQ(groups->names[0].languages[i].language, resource_id(i == 0 ? 1031 : 1033)) << i;
    const ByteView data = groups->names[0].languages[i].data;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), expected.begin(), expected.end())) << i;
  }
  EXPECT_EQ(type_of(after, RT_ICON_ID)->names.size(), 2u) << "the new images replace the old ones of both languages";
  const Result<Bytes> again = brand_image(*out, icon_only);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(*again, *out);
}

}  // namespace
}  // namespace korvalin
