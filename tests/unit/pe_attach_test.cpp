/*
 * Tests that put a package resource into a PE image, replace it and take it out, checked by
 * reading the rewritten bytes back. Images are built in memory for three layouts, and header
 * fields are patched where a test needs an unusual case. The usual path is parse, read the tree,
 * edit it, rewrite; attach and detach wrap it, while tests that expect a refusal call
 * rewrite_resources directly to see the error. Parsed images and trees refer to the bytes they
 * came from, so those bytes must outlive them. Many tests attach a second time to show that a
 * repeat gives identical bytes.
 */
#include "pe/pe_attach.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe_test_image.h"

namespace korvalin {
namespace {

using namespace testing_pe;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The tests treat a package as plain bytes. This one is 25 bytes long and the next 35, so
// replacing one with the other changes the size of the resource data.
const Bytes kPackage = bytes_of("korvalin" "korvalin" ".\\app.exe");
const Bytes kOtherPackage = bytes_of("korvalin" "korvalin" ".\\other\\program.exe");

// The test images: where the resource section sits decides how a rewrite places the new one.
enum class Layout { ResourcesLast, ResourcesInTheMiddle, NoResources };

// Use image_for rather than this spec alone for ResourcesLast. The builder places section i at
// page i + 1, which would put .rsrc at 0x3000, while .data claims 0x2000 bytes from 0x2000 and the
// resource data is built for 0x4000.
TestImageSpec spec_for(Layout layout) {
  TestImageSpec image_spec;
  image_spec.sections.push_back({".text", Bytes(0x250, 0xC3), 0, 0x60000020});
  if (layout == Layout::ResourcesInTheMiddle) {
    // Resource leaves hold addresses relative to the image base, so the data must be built for the
    // address its section will get. section_rva(1) is the place of the second section.
    image_spec.sections.push_back({".rsrc", hand_made_resources(section_rva(1)), 0, 0x40000040});
    image_spec.sections.push_back({".reloc", Bytes(0x30, 0x11), 0, 0x42000040});
    image_spec.resource_section = 1;
  } else if (layout == Layout::ResourcesLast) {
    image_spec.sections.push_back({".data", Bytes(0x10, 0x22), 0x2000, 0xC0000040});
    // .data takes two pages of address space, so the resources sit at the fourth page.
    image_spec.sections.push_back({".rsrc", hand_made_resources(0x4000), 0, 0x40000040});
    image_spec.resource_section = 2;
  }
  return image_spec;
}

Bytes image_for(Layout layout) {
  TestImageSpec image_spec = spec_for(layout);
  Bytes file = build_test_image(image_spec);
  if (layout == Layout::ResourcesLast) {
    // Place the third section after .data's two pages (the builder puts section i at (i+1) pages).
    const std::size_t at = kSectionTable + 2 * 40;
    // Three fields have to agree on the move: the section's VirtualAddress, the resource
    // directory's address (entry 2, so 2 * 8 = 16 bytes into the directories) and SizeOfImage,
    // which is 0x5000 because the resources take one page from 0x4000.
    put32(file, at + 12, 0x4000);
    put32(file, kOptional + 112 + 16, 0x4000);
    put32(file, kOptional + 56, 0x5000);
  }
  return file;
}

const char* name_of(Layout layout) {
  switch (layout) {
    case Layout::ResourcesLast: return "resources last";
    case Layout::ResourcesInTheMiddle: return "resources in the middle";
    case Layout::NoResources: return "no resources";
  }
  return "";
}

constexpr Layout kLayouts[] = {Layout::ResourcesLast, Layout::ResourcesInTheMiddle, Layout::NoResources};

// gtest's ASSERT macros need a void function, so helpers that return a value record a failure with
// EXPECT and hand back something empty. The streamed message, and with it error(), is evaluated
// only when the check fails.
PeImage parsed(const Bytes& file) {
  Result<PeImage> image = parse_pe(file);
  EXPECT_TRUE(image) << image.error().text;
  return image ? *image : PeImage{};
}

// The tree views `file`: keep it alive as long as the tree.
ResourceTree tree_of(Bytes&& file) = delete;
ResourceTree tree_of(const Bytes& file) {
  // The PeImage is a temporary and ends with this statement. That is fine because the tree refers
  // to the bytes of `file`, not to the image object.
  Result<ResourceTree> tree = read_resource_tree(parsed(file));
  EXPECT_TRUE(tree) << tree.error().text;
  if (!tree) return {};
  // Sorting gives both sides of a comparison the same order and lets tests address entries by
  // index, such as types[0] for RT_RCDATA.
  sort_resource_tree(*tree);
  return *tree;
}

// Runs the whole path from bytes to bytes. The result owns its storage, so it can be passed in
// again for the repeat checks. A signed image is refused unless strip is true.
Bytes attach(const Bytes& file, const Bytes& package, bool strip = false) {
  const PeImage image = parsed(file);
  Result<ResourceTree> tree = read_resource_tree(image);
  EXPECT_TRUE(tree) << tree.error().text;
  Result<Bytes> out = rewrite_resources(image, with_kvpkg(*tree, package), strip);
  EXPECT_TRUE(out) << out.error().text;
  return out ? *out : Bytes{};
}

// The counterpart of attach. It passes false for strip, so it suits unsigned images only.
Bytes detach(const Bytes& file) {
  const PeImage image = parsed(file);
  Result<ResourceTree> tree = read_resource_tree(image);
  EXPECT_TRUE(tree) << tree.error().text;
  Result<Bytes> out = rewrite_resources(image, without_kvpkg(*tree), false);
  EXPECT_TRUE(out) << out.error().text;
  return out ? *out : Bytes{};
}

// Empty means the image holds no such resource; a failed read also gives empty but records a test
// failure first. The bytes are copied out, so the result stays valid after `file` is gone.
std::optional<Bytes> kvpkg_of(const Bytes& file) {
  const Result<std::optional<ByteView>> found = read_kvpkg_resource(parsed(file));
  EXPECT_TRUE(found) << found.error().text;
  if (!found || !*found) return std::nullopt;
  return Bytes((*found)->begin(), (*found)->end());
}

// Header invariants every rewritten image must keep.
void expect_consistent(const Bytes& out, const char* what) {
  const PeImage image = parsed(out);
  // The stored checksum must equal one computed over the final bytes, so this fails if a rewrite
  // changes the file after computing it.
  EXPECT_EQ(get32(out, kChecksumOffset), pe_checksum(out, kChecksumOffset)) << what;
  std::uint32_t image_end = 0;
  for (const PeSection& s : image.sections) {
    EXPECT_EQ(s.raw_offset % kFileAlignment, 0u) << what << " " << s.name;
    EXPECT_EQ(s.raw_size % kFileAlignment, 0u) << what << " " << s.name;
    EXPECT_EQ(s.virtual_address % kSectionAlignment, 0u) << what << " " << s.name;
    // A virtual size of zero falls back to the raw size. The highest end is then rounded up to the
    // section alignment: with 0x1000, an end of 0x4123 requires a SizeOfImage of 0x5000.
    image_end = std::max(image_end, s.virtual_address + (s.virtual_size ? s.virtual_size : s.raw_size));
  }
  EXPECT_EQ(image.size_of_image, (image_end + kSectionAlignment - 1) / kSectionAlignment * kSectionAlignment) << what;
  const PeDirectory res = image.directories[PE_DIRECTORY_RESOURCE];
  const PeSection& last = image.sections.back();
  // The resource directory must cover exactly the last section, whether that section was rewritten
  // in place or added. This holds for rewritten images, not for an input with resources in the
  // middle.
  EXPECT_EQ(res.address, last.virtual_address) << what;
  EXPECT_EQ(res.size, last.virtual_size) << what;
}

TEST(AttachKvpkg, AddsThePackageAndKeepsEverythingElse) {
  for (Layout layout : kLayouts) {
    const char* what = name_of(layout);
    const Bytes file = image_for(layout);
    const PeImage before = parsed(file);
    const Bytes out = attach(file, kPackage);
    expect_consistent(out, what);
    const PeImage after = parsed(out);

    EXPECT_EQ(kvpkg_of(out), kPackage) << what;
    // The same edit is applied to the source tree, so the hand-made KVPKG entry counts as replaced
    // while the other entries must come back equal.
    ResourceTree expected = with_kvpkg(tree_of(file), kPackage);
    EXPECT_EQ(tree_of(out), expected) << what;
    // Sections before the rewritten one keep their bytes and headers.
    const bool in_place = layout == Layout::ResourcesLast;
    // With resources last, two of the three sections are kept and the count stays 3. With
    // resources in the middle all three are kept, the old .rsrc included, and a fourth is added.
    // Without resources .text is kept and the count goes from 1 to 2.
    const std::size_t kept = in_place ? before.sections.size() - 1 : before.sections.size();
    ASSERT_EQ(after.sections.size(), in_place ? before.sections.size() : before.sections.size() + 1) << what;
    for (std::size_t i = 0; i < kept; ++i) {
      const PeSection& a = before.sections[i];
      const PeSection& b = after.sections[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.virtual_address, b.virtual_address);
      EXPECT_EQ(a.raw_offset, b.raw_offset);
      ASSERT_EQ(a.raw_size, b.raw_size);
      EXPECT_TRUE(std::equal(file.begin() + a.raw_offset, file.begin() + a.raw_offset + a.raw_size,
                             out.begin() + b.raw_offset))
          << what << " " << a.name;
    }
    const PeSection& added = after.sections.back();
    EXPECT_EQ(added.name, ".rsrc") << what;
    EXPECT_EQ(added.characteristics, 0x40000040u) << what;
    // SizeOfInitializedData lies 8 bytes into the optional header. In place, the old raw size is
    // taken out and the new one put in; an added section only adds, because the earlier sections
    // stay in the file.
    const std::uint32_t initialized_before = get32(file, kOptional + 8);
    const std::uint32_t initialized_after = get32(out, kOptional + 8);
    if (in_place)
      EXPECT_EQ(initialized_after, initialized_before - before.sections.back().raw_size + added.raw_size) << what;
    else
      EXPECT_EQ(initialized_after, initialized_before + added.raw_size) << what;
    // The headers outside the fields a rewrite owns are unchanged; NumberOfSections counts the added one.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + kLfanew + 6, out.begin())) << what;
    // The low byte of the 16-bit count is enough for so few sections. The comparison resumes
    // behind the field at + 8 and stops before SizeOfInitializedData at kOptional + 8.
    EXPECT_EQ(out[kLfanew + 6], after.sections.size()) << what;
    EXPECT_TRUE(std::equal(file.begin() + kLfanew + 8, file.begin() + kOptional + 8, out.begin() + kLfanew + 8)) << what;
  }
}

TEST(AttachKvpkg, ReplacesAnyExistingKvpkgAndIsIdempotent) {
  for (Layout layout : kLayouts) {
    const char* what = name_of(layout);
    const Bytes file = image_for(layout);
    const Bytes once = attach(file, kPackage);
    // After the first attach the resources sit in the last section whatever the layout was, so the
    // second one must rewrite in place. Adding yet another section would make the bytes differ.
    EXPECT_EQ(attach(once, kPackage), once) << what;
    const Bytes replaced = attach(once, kOtherPackage);
    expect_consistent(replaced, what);
    EXPECT_EQ(kvpkg_of(replaced), kOtherPackage) << what;
    EXPECT_EQ(tree_of(replaced), with_kvpkg(tree_of(file), kOtherPackage)) << what;
    // Going back from the 35-byte package to the 25-byte one must leave no trace of the longer one
    // in sizes, padding or headers.
    EXPECT_EQ(attach(replaced, kPackage), once) << what;
  }
}

TEST(AttachKvpkg, ReplacesOtherLanguagesAndLetterCases) {
  // "kvpkg" in two languages, as another resource compiler might have written it.
  const Bytes original = image_for(Layout::ResourcesInTheMiddle);
  // `original` has to stay alive until build_resource_section has run, since the edited tree still
  // refers to its bytes.
  ResourceTree tree = tree_of(original);
  ResourceType& rcdata = tree.types[0];
  ASSERT_EQ(rcdata.type, resource_id(RT_RCDATA_ID));
  rcdata.names[0].name = resource_name(u"kvpkg");
  ResourceLanguage german = rcdata.names[0].languages[0];
  german.language = resource_id(1031);
  rcdata.names[0].languages.push_back(german);
  TestImageSpec image_spec = spec_for(Layout::ResourcesInTheMiddle);
  image_spec.sections[1].data = build_resource_section(tree, section_rva(1));
  const Bytes file = build_test_image(image_spec);
  ASSERT_EQ(tree_of(file).types[0].names[0].languages.size(), 2u);
  // The lookup has to ignore letter case: the stored name is lower case here, and the data found
  // is that of the hand-made entry.
  EXPECT_EQ(kvpkg_of(file), bytes_of("abc"));

  const Bytes out = attach(file, kPackage);
  const ResourceTree after = tree_of(out);
  ASSERT_EQ(after.types[0].names.size(), 2u);
  EXPECT_EQ(after.types[0].names[0].name, resource_name(u"KVPKG"));
  // Both old languages must go, leaving a single entry with the neutral language 0. A leftover
  // language would still hold the old data beside the new package.
  ASSERT_EQ(after.types[0].names[0].languages.size(), 1u);
  EXPECT_EQ(after.types[0].names[0].languages[0].language, resource_id(0));
  EXPECT_EQ(kvpkg_of(out), kPackage);
}

TEST(DetachKvpkg, RestoresTheOriginalResourceTree) {
  for (Layout layout : kLayouts) {
    const char* what = name_of(layout);
    const Bytes file = image_for(layout);
    const Bytes out = detach(attach(file, kPackage));
    expect_consistent(out, what);
    EXPECT_EQ(kvpkg_of(out), std::nullopt) << what;
    // The baseline is the source tree without its KVPKG, not the source tree itself: attach has
    // replaced the hand-made entry, and detach cannot bring it back.
    EXPECT_EQ(tree_of(out), without_kvpkg(tree_of(file))) << what;
  }
  // The hand-made directory holds a KVPKG of its own: detach removes only that name.
  const Bytes out = detach(image_for(Layout::ResourcesLast));
  const ResourceTree tree = tree_of(out);
  ASSERT_EQ(tree.types.size(), 2u);
  ASSERT_EQ(tree.types[0].names.size(), 1u);
  // Named entries sort ahead of numbered ones, so KVPKG was at index 0 and its removal moves 7
  // there.
  EXPECT_EQ(tree.types[0].names[0].name, resource_id(7));
  EXPECT_EQ(tree.types[1].names[0].languages[0].data.size(), 4u);  // the manifest
}

// The launcher's settings resource, as bundle writes it: found again, and kept byte for
// byte when a package is attached, replaced or detached afterwards.
TEST(SettingsResource, WrittenBesideThePackageAndKeptByAttachAndDetach) {
  const Bytes record = bytes_of("version = 1\napp_id = Acme\nname_modes = off\n");
  const Bytes other_record = bytes_of("version = 1\nname_modes = on\n");
  for (Layout layout : kLayouts) {
    const char* what = name_of(layout);
    const Bytes file = image_for(layout);
    const PeImage image = parsed(file);
    Result<ResourceTree> tree = read_resource_tree(image);
    ASSERT_TRUE(tree) << tree.error().text;
    // A second with_settings replaces the first: one record, the last one given.
    Result<Bytes> bundled = rewrite_resources(
        image, with_settings(with_settings(with_kvpkg(*tree, kPackage), other_record), record), false);
    ASSERT_TRUE(bundled) << bundled.error().text;
    expect_consistent(*bundled, what);
    // Works like kvpkg_of: a copy of the bytes, or empty when the image has no settings resource.
    const auto settings_of = [](const Bytes& bytes) -> std::optional<Bytes> {
      const Result<std::optional<ByteView>> found = read_settings_resource(parsed(bytes));
      EXPECT_TRUE(found) << found.error().text;
      if (!found || !*found) return std::nullopt;
      return Bytes((*found)->begin(), (*found)->end());
    };
    // The source image has no settings, so a record found later can only come from the rewrite.
    EXPECT_EQ(settings_of(file), std::nullopt) << what;
    EXPECT_EQ(settings_of(*bundled), record) << what;
    EXPECT_EQ(kvpkg_of(*bundled), kPackage) << what;
    const Bytes replaced = attach(*bundled, kOtherPackage);
    EXPECT_EQ(settings_of(replaced), record) << what;
    EXPECT_EQ(kvpkg_of(replaced), kOtherPackage) << what;
    const Bytes detached = detach(*bundled);
    EXPECT_EQ(settings_of(detached), record) << what;
    EXPECT_EQ(kvpkg_of(detached), std::nullopt) << what;
    // Detaching and attaching again must lead back to the bundled image byte for byte, so the
    // result depends on the resources held and not on the edits that led there.
    EXPECT_EQ(attach(detached, kPackage), *bundled) << what;
  }
}

TEST(AttachKvpkg, RefusesWhenNoSectionHeaderFits) {
  // This layout needs a fourth header because its resources are not last. With resources last the
  // existing header would be reused and this refusal would not be reached.
  TestImageSpec image_spec = spec_for(Layout::ResourcesInTheMiddle);
  image_spec.size_of_headers = 0x200;  // three headers end exactly at 0x200
  Bytes file = build_test_image(image_spec);
  const PeImage image = parsed(file);
  const ResourceTree tree = tree_of(file);
  const Result<Bytes> out = rewrite_resources(image, with_kvpkg(tree, kPackage), false);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().text.find("no room for another section header"), std::string::npos) << out.error().text;

  // Room, but the slot holds something.
  Bytes busy = build_test_image(spec_for(Layout::ResourcesInTheMiddle));
  // Byte 5 of the fourth 40-byte slot. One nonzero byte is enough for the slot to count as taken,
  // so the rewrite must refuse instead of overwriting it.
  busy[kSectionTable + 3 * 40 + 5] = 1;
  const Result<Bytes> refused = rewrite_resources(parsed(busy), with_kvpkg(tree_of(busy), kPackage), false);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("no room"), std::string::npos);
}

TEST(AttachKvpkg, RefusesSmallSectionAlignment) {
  Bytes file = image_for(Layout::ResourcesInTheMiddle);
  // SectionAlignment becomes 0x200 and SizeOfImage is set to match: .reloc holds 0x30 bytes from
  // 0x3000, and 0x3030 rounds up to 0x3200. The image still parses, so the refusal comes from the
  // rewrite.
  put32(file, kOptional + 32, 0x200);
  put32(file, kOptional + 56, 0x3200);
  // Sections now overlap in the address space, which a rewrite must not paper over.
  const Result<Bytes> out = rewrite_resources(parsed(file), with_kvpkg(tree_of(file), kPackage), false);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().text.find("section alignment"), std::string::npos) << out.error().text;
}

TEST(AttachKvpkg, MovesTrailingDataAndTheSymbolTablePointer) {
  for (Layout layout : kLayouts) {
    const char* what = name_of(layout);
    TestImageSpec image_spec = spec_for(layout);
    const Bytes plain = image_for(layout);
    const std::uint32_t overlay_at = static_cast<std::uint32_t>(plain.size());
    Bytes file = plain;
    const Bytes overlay = bytes_of("SYMBOLS-AND-STRINGS");
    file.insert(file.end(), overlay.begin(), overlay.end());
    // The field is at offset 8 of the COFF header, behind the 4-byte signature. It points 7 bytes
    // into the 19 trailing bytes, so after the rewrite it must equal the new file size minus 12.
    put32(file, kLfanew + 4 + 8, overlay_at + 7);  // PointerToSymbolTable into the trailing bytes
    const Bytes out = attach(file, kPackage);
    expect_consistent(out, what);
    ASSERT_GE(out.size(), overlay.size());
    EXPECT_TRUE(std::equal(overlay.begin(), overlay.end(), out.end() - overlay.size())) << what;
    const std::uint32_t moved = get32(out, kLfanew + 4 + 8);
    EXPECT_EQ(moved, out.size() - overlay.size() + 7) << what;
    // raw_end is where the section data ends, so the trailing bytes must follow it directly, with
    // no padding between.
    EXPECT_EQ(parsed(out).raw_end, out.size() - overlay.size()) << what;
    EXPECT_EQ(attach(out, kPackage), out) << what;
  }
}

TEST(AttachKvpkg, SymbolTablePointerAtTheEndStaysAtTheEnd) {
  for (Layout layout : kLayouts) {
    Bytes file = image_for(layout);
    put32(file, kLfanew + 4 + 8, static_cast<std::uint32_t>(file.size()));  // an empty table at the end
    const Bytes out = attach(file, kPackage);
    // The pointer equals the old end of the section data, so the shift has to include that
    // boundary. Left at its old value, it would point into section data once the file grows.
    EXPECT_EQ(get32(out, kLfanew + 4 + 8), out.size()) << name_of(layout);
    EXPECT_EQ(attach(out, kPackage), out) << name_of(layout);
  }
}

TEST(AttachKvpkg, SizeOfInitializedDataFollowsTheSectionFlag) {
  // A last resource section not flagged as initialized data: rewritten in place, not counted.
  Bytes file = image_for(Layout::ResourcesLast);
  // Clears the 0x40 bit in the Characteristics of the third header, at offset 36. The section
  // still qualifies for a rewrite in place, hence three sections, but its size must stay out of
  // SizeOfInitializedData.
  put32(file, kSectionTable + 2 * 40 + 36, 0x40000000);
  const Bytes out = attach(file, kPackage);
  EXPECT_EQ(parsed(out).sections.size(), 3u);
  EXPECT_EQ(get32(out, kOptional + 8), get32(file, kOptional + 8));
  EXPECT_EQ(attach(out, kPackage), out);
}

TEST(AttachKvpkg, LastSectionSharedWithAnotherIsNotRewrittenInPlace) {
  // .data's address range now reaches into the resource section's: a new section is added.
  Bytes file = image_for(Layout::ResourcesLast);
  // Offset 8 of .data's header is its VirtualSize. 0x2000 + 0x2800 = 0x4800 lies past 0x4000,
  // where .rsrc starts, so a rewrite in place would change addresses that .data covers too.
  put32(file, kSectionTable + 1 * 40 + 8, 0x2800);
  const PeImage before = parsed(file);
  const Bytes out = attach(file, kPackage);
  const PeImage after = parsed(out);
  ASSERT_EQ(after.sections.size(), before.sections.size() + 1);
  const PeSection& old = before.sections[2];
  EXPECT_TRUE(std::equal(file.begin() + old.raw_offset, file.begin() + old.raw_offset + old.raw_size,
                         out.begin() + old.raw_offset))
      << "the old resource bytes stay where they were";
  EXPECT_EQ(after.directories[PE_DIRECTORY_RESOURCE].address, after.sections.back().virtual_address);
  EXPECT_EQ(kvpkg_of(out), kPackage);
}

// A certificate table (WIN_CERTIFICATE: u32 length, u16 revision, u16 type, content) after
// the last section, as a signing tool appends it.
Bytes signed_image(Layout layout) {
  Bytes file = image_for(layout);
  const std::uint32_t at = static_cast<std::uint32_t>(file.size());
  Bytes certificate(24, 0x5A);
  put32(certificate, 0, 24);
  put16(certificate, 4, 0x0200);
  put16(certificate, 6, 0x0002);
  file.insert(file.end(), certificate.begin(), certificate.end());
  // The certificate table is directory entry 4, so 4 * 8 = 32 bytes in. Its address is a file
  // offset, unlike those of the other directories, which is why the old file size goes in as it
  // is.
  put32(file, kOptional + 112 + 32, at);
  put32(file, kOptional + 112 + 36, 24);
  // This comes last because the checksum covers the appended bytes and the directory entry just
  // written.
  put32(file, kChecksumOffset, pe_checksum(file, kChecksumOffset));
  return file;
}

TEST(AttachKvpkg, SignedImagesNeedStripSignature) {
  for (Layout layout : kLayouts) {
    const char* what = name_of(layout);
    const Bytes file = signed_image(layout);
    const PeImage image = parsed(file);
    ASSERT_TRUE(pe_is_signed(image));
    const Result<Bytes> refused = rewrite_resources(image, with_kvpkg(tree_of(file), kPackage), false);
    ASSERT_FALSE(refused) << what;
    EXPECT_NE(refused.error().text.find("signed"), std::string::npos) << refused.error().text;

    const Bytes out = attach(file, kPackage, true);
    expect_consistent(out, what);
    const PeImage after = parsed(out);
    EXPECT_FALSE(pe_is_signed(after)) << what;
    EXPECT_EQ(get32(out, kOptional + 112 + 32), 0u);
    EXPECT_EQ(after.raw_end, out.size()) << what << ": the certificate table is gone";
    // Stripping while attaching must give the same bytes as attaching to the image that was never
    // signed, so headers, checksum and size keep nothing of the signature.
    EXPECT_EQ(out, attach(image_for(layout), kPackage)) << what;
  }
}

TEST(StripSignature, DropsOnlyTheCertificateTable) {
  for (Layout layout : kLayouts) {
    const Bytes unsigned_file = image_for(layout);
    // The signed image is a temporary that lasts until the end of this statement. The result owns
    // its bytes and can be used afterwards.
    Result<Bytes> out = strip_signature(parsed(signed_image(layout)));
    ASSERT_TRUE(out) << out.error().text;
    Bytes expected = unsigned_file;
    // strip_signature writes a fresh checksum, so the unsigned image needs its own brought up to
    // date before the two can be equal.
    put32(expected, kChecksumOffset, pe_checksum(expected, kChecksumOffset));
    EXPECT_EQ(*out, expected) << name_of(layout);
  }
}

}  // namespace
}  // namespace korvalin
