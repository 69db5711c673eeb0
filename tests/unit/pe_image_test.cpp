/*
 * Checks the reading of PE images on a small two-section file built in memory. parse_pe takes the
 * whole x86-64 image apart, while pe_signature_offset and pe_image_kind look at the leading
 * headers and accept other machines too. Most tests are tables: each case builds a fresh image,
 * lets a function damage or change it in place, and compares the result or a part of the error
 * text. The checksum is tested both as one call, pe_checksum, and as the running PeChecksum, which
 * must agree however the bytes are split.
 */
#include "pe/pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pe_test_image.h"

namespace korvalin {
namespace {

using namespace testing_pe;
using Bytes = std::vector<std::uint8_t>;

TestImageSpec two_sections() {
  TestImageSpec image_spec;
  image_spec.sections.push_back({".text", Bytes(0x300, 0xCC), 0, 0x60000020});
  // The resources are built for the address at which this section will be loaded, so the index
  // given to section_rva must match the section's place in the list, and resource_section below
  // must name the same one.
  image_spec.sections.push_back({".rsrc", hand_made_resources(section_rva(1)), 0, 0x40000040});
  image_spec.resource_section = 1;
  return image_spec;
}

TEST(ParsePe, ReadsHeadersSectionsAndDirectories) {
  const Bytes file = build_test_image(two_sections());
  const Result<PeImage> image = parse_pe(file);
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(image->coff_offset, kLfanew + 4);
  EXPECT_EQ(image->optional_offset, kOptional);
  EXPECT_EQ(image->section_table_offset, kSectionTable);
  EXPECT_EQ(image->file_alignment, kFileAlignment);
  EXPECT_EQ(image->section_alignment, kSectionAlignment);
  // These sizes follow from the layout: headers up to 0x400, .text from there to 0x800, then
  // .rsrc. In memory .rsrc starts at 0x2000 and takes one step of 0x1000, which gives 0x3000.
  EXPECT_EQ(image->size_of_headers, 0x400u);
  EXPECT_EQ(image->size_of_image, 0x3000u);
  ASSERT_EQ(image->sections.size(), 2u);
  EXPECT_EQ(image->sections[0].name, ".text");
  EXPECT_EQ(image->sections[0].raw_offset, 0x400u);
  // The 0x300 bytes of .text are padded to 0x400 in the file, while virtual_size keeps the
  // unpadded length.
  EXPECT_EQ(image->sections[0].raw_size, 0x400u);
  EXPECT_EQ(image->sections[0].virtual_size, 0x300u);
  EXPECT_EQ(image->sections[1].name, ".rsrc");
  EXPECT_EQ(image->sections[1].virtual_address, 0x2000u);
  EXPECT_EQ(image->sections[1].raw_offset, 0x800u);
  EXPECT_EQ(image->raw_end, file.size());
  ASSERT_EQ(image->directories.size(), 16u);
  EXPECT_EQ(image->directories[PE_DIRECTORY_RESOURCE].address, 0x2000u);
  EXPECT_EQ(image->directories[PE_DIRECTORY_RESOURCE].size, 0x114u);
  EXPECT_FALSE(pe_is_signed(*image));
  // The address is 0x10 into .rsrc, whose data starts at 0x800 in the file, hence 0x810. The third
  // argument is a length that must fit as well: .rsrc has 0x200 bytes of file data, so 0x201 is
  // one too many.
  EXPECT_EQ(pe_rva_to_offset(*image, 0x2010, 4), std::optional<std::size_t>(0x810));
  EXPECT_EQ(pe_rva_to_offset(*image, 0x2000, 0x201), std::nullopt);  // past the section's file data
  EXPECT_EQ(pe_rva_to_offset(*image, 0x500, 4), std::nullopt);       // in no section
}

TEST(ParsePe, RefusesEachKindOfBadInput) {
  struct Case {
    const char* what;
    // Edits the image in place and may also shorten or replace it.
    std::function<void(Bytes&)> damage;
    const char* reason;  // a part of the expected error text
  };
  // The expected texts show which check speaks first. A resource directory at 0x9000 is beyond the
  // image's 0x3000; one at 0x2000 with size 0x800 ends at 0x2800, inside the image but past the
  // 0x200 bytes that .rsrc has in the file, so it gets a different message. A cut at 0x900 falls
  // between the start of .rsrc at 0x800 and its end at 0xA00.
  const Case cases[] = {
      {"empty file", [](Bytes& b) { b.clear(); }, "not a PE file"},
      {"text file", [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o'}); }, "not a PE file"},
      {"only a DOS header start", [](Bytes& b) { b.resize(0x20); }, "truncated file"},
      {"e_lfanew past the end", [](Bytes& b) { put32(b, 0x3C, 0x100000); }, "points past the end"},
      {"no PE signature", [](Bytes& b) { b[kLfanew] = 'N'; }, "no \"PE\" signature"},
      {"cut inside the COFF header", [](Bytes& b) { b.resize(kLfanew + 10); }, "truncated file"},
      {"32-bit image",
       [](Bytes& b) {
         // Machine and optional header magic are changed together, because a real 32-bit image
         // differs in both.
         put16(b, kLfanew + 4, 0x14C);
         put16(b, kOptional, 0x10B);
       },
       "32-bit"},
      {"ARM64 image", [](Bytes& b) { put16(b, kLfanew + 4, 0xAA64); }, "not an x86-64 image (machine 0xaa64)"},
      {"unknown optional magic", [](Bytes& b) { put16(b, kOptional, 0x107); }, "optional header magic 0x107"},
      {"cut inside the optional header", [](Bytes& b) { b.resize(kOptional + 100); }, "truncated file"},
      {"cut inside the section table", [](Bytes& b) { b.resize(kSectionTable + 50); }, "truncated file"},
      {"cut inside the last section", [](Bytes& b) { b.resize(0x900); }, "truncated file: section 2 (\".rsrc\")"},
      {"section beyond the end", [](Bytes& b) { put32(b, kSectionTable + 20, 0x100000); }, "truncated file"},
      {"section inside the headers", [](Bytes& b) { put32(b, kSectionTable + 20, 0x200); }, "overlaps the headers"},
      {"section outside SizeOfImage", [](Bytes& b) { put32(b, kOptional + 56, 0x2000); }, "outside SizeOfImage"},
      {"resource directory outside the image",
       [](Bytes& b) { put32(b, kOptional + 112 + 16, 0x9000); }, "resource directory lies outside the image"},
      {"resource directory beyond the section data",
       [](Bytes& b) { put32(b, kOptional + 112 + 20, 0x800); }, "resource directory lies outside the file"},
      {"certificate table past the end",
       [](Bytes& b) {
         // The certificate table is located by file offset, not by memory address. Starting
         // exactly at the file's end, its 16 bytes have no room.
         put32(b, kOptional + 112 + 32, static_cast<std::uint32_t>(b.size()));
         put32(b, kOptional + 112 + 36, 16);
       },
       "certificate table lies outside"},
      {"too many data directories", [](Bytes& b) { put32(b, kOptional + 108, 40); }, "data directories do not fit"},
      {"file alignment not a power of two", [](Bytes& b) { put32(b, kOptional + 36, 0x300); }, "alignment"},
      {"odd PE header offset", [](Bytes& b) { put32(b, 0x3C, 0x81); }, "multiple of 4"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since the damage would otherwise add up and an earlier fault could
    // hide the one under test.
    Bytes file = build_test_image(two_sections());
    c.damage(file);
    const Result<PeImage> image = parse_pe(file);
    ASSERT_FALSE(image) << c.what;
    EXPECT_NE(image.error().text.find(c.reason), std::string::npos) << c.what << ": " << image.error().text;
  }
}

// The check that kvpack pack makes of a program: how every Windows executable starts, for
// any machine and bitness, on the file's first bytes alone.
TEST(PeSignatureOffset, AcceptsAnyImageAndNamesWhatIsMissing) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    // Empty when the call must fail; `reason` counts only then.
    std::optional<std::size_t> offset;
    const char* reason;  // a part of the expected error text
  };
  // The limits lie one byte apart: a file cut at kLfanew + 4 still holds the four signature bytes
  // and passes, while kLfanew + 3 is refused. Changing the third signature byte shows that the
  // zeros after "PE" are checked too.
  const Case cases[] = {
      {"x86-64 image", [](Bytes&) {}, kLfanew, ""},
      {"32-bit image", [](Bytes& b) { put16(b, kLfanew + 4, 0x14C); put16(b, kOptional, 0x10B); }, kLfanew, ""},
      {"ARM64 image", [](Bytes& b) { put16(b, kLfanew + 4, 0xAA64); }, kLfanew, ""},
      {"only the headers' start", [](Bytes& b) { b.resize(kLfanew + 4); }, kLfanew, ""},
      {"the smallest",
       [](Bytes& b) {
         // 0x44 bytes are a DOS header of 0x40 and the signature's 4. Filling with zeros first
         // supplies the two zero bytes that follow "PE".
         b.assign(0x44, 0);
         b[0] = 'M';
         b[1] = 'Z';
         put32(b, 0x3C, 0x40);
         b[0x40] = 'P';
         b[0x41] = 'E';
       },
       0x40, ""},
      {"empty file", [](Bytes& b) { b.clear(); }, std::nullopt, "no \"MZ\" header"},
      {"text file", [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o'}); }, std::nullopt, "no \"MZ\" header"},
      {"half a DOS header", [](Bytes& b) { b.resize(0x20); }, std::nullopt, "the DOS header is incomplete"},
      {"e_lfanew past the end", [](Bytes& b) { put32(b, 0x3C, 0x100000); }, std::nullopt, "points past the end"},
      {"cut inside the signature", [](Bytes& b) { b.resize(kLfanew + 3); }, std::nullopt, "points past the end"},
      {"no PE signature", [](Bytes& b) { b[kLfanew + 2] = 'X'; }, std::nullopt, "no \"PE\" signature"},
  };
  for (const Case& c : cases) {
    Bytes file = build_test_image(two_sections());
    c.change(file);
    const Result<std::size_t> offset = pe_signature_offset(file);
    if (c.offset) {
      ASSERT_TRUE(offset) << c.what << ": " << offset.error().text;
      EXPECT_EQ(*offset, *c.offset) << c.what;
    } else {
      ASSERT_FALSE(offset) << c.what;
      EXPECT_NE(offset.error().text.find(c.reason), std::string::npos) << c.what << ": " << offset.error().text;
    }
  }
}

// What kvpack pack takes as a program: an executable image that is no DLL, by the COFF
// header's Characteristics alone, for any machine and bitness.
TEST(PeImageKind, TellsAProgramFromADllAndAnUnlinkedImage) {
  // The signature takes 4 bytes and the field is the last 2 of the 20-byte COFF header, so it ends
  // at kLfanew + 24. Being constexpr, it can be used in the lambdas below without a capture.
  constexpr std::size_t kCharacteristics = kLfanew + 4 + 18;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    std::optional<PeImageKind> kind;
    const char* reason;  // a part of the expected error text
  };
  // Two bits decide: 0x2000 makes a DLL, even without 0x0002, and otherwise 0x0002 makes a
  // program. 0xDFFD sets all 16 bits except these two, so no other bit may sway the answer. A file
  // of kLfanew + 24 bytes is the shortest accepted, and one byte less is an error.
  const Case cases[] = {
      {"x86-64 program", [](Bytes&) {}, PeImageKind::program, ""},
      {"32-bit program", [](Bytes& b) { put16(b, kLfanew + 4, 0x14C); put16(b, kOptional, 0x10B); },
       PeImageKind::program, ""},
      {"program without large addresses", [](Bytes& b) { put16(b, kCharacteristics, 0x0002); }, PeImageKind::program, ""},
      {"only the COFF header", [](Bytes& b) { b.resize(kLfanew + 24); }, PeImageKind::program, ""},
      {"DLL", [](Bytes& b) { put16(b, kCharacteristics, 0x2022); }, PeImageKind::dll, ""},
      {"DLL without the executable bit", [](Bytes& b) { put16(b, kCharacteristics, 0x2000); }, PeImageKind::dll, ""},
      {"not marked executable", [](Bytes& b) { put16(b, kCharacteristics, 0x0020); }, PeImageKind::not_executable, ""},
      {"every other bit", [](Bytes& b) { put16(b, kCharacteristics, 0xDFFD); }, PeImageKind::not_executable, ""},
      {"COFF header cut short", [](Bytes& b) { b.resize(kLfanew + 23); }, std::nullopt, "the COFF header is incomplete"},
      {"signature alone", [](Bytes& b) { b.resize(kLfanew + 4); }, std::nullopt, "the COFF header is incomplete"},
      {"no PE signature", [](Bytes& b) { b[kLfanew + 2] = 'X'; }, std::nullopt, "no \"PE\" signature"},
      {"text file", [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o'}); }, std::nullopt, "no \"MZ\" header"},
  };
  for (const Case& c : cases) {
    Bytes file = build_test_image(two_sections());
    c.change(file);
    const Result<PeImageKind> kind = pe_image_kind(file);
    if (c.kind) {
      ASSERT_TRUE(kind) << c.what << ": " << kind.error().text;
      EXPECT_EQ(*kind, *c.kind) << c.what;
    } else {
      ASSERT_FALSE(kind) << c.what;
      EXPECT_NE(kind.error().text.find(c.reason), std::string::npos) << c.what << ": " << kind.error().text;
    }
  }
}

TEST(PeChecksum, FoldsCarriesSkipsTheFieldAndAddsTheLength) {
  struct Case {
    Bytes bytes;
    std::size_t checksum_offset;
    std::uint32_t expected;
  };
  // An offset of 100 lies past these short inputs, so no field is skipped. For four bytes of 0xFF
  // the words add up to 0x1FFFE, which folds to 0xFFFE + 1 = 0xFFFF; the length 4 is added after
  // folding and is not folded in again. In the case with the field at 2, its four bytes are left
  // out of the sum but still count in the length of 8.
  const Case cases[] = {
      {{}, 100, 0},
      {{0x01, 0x02}, 100, 0x0201 + 2},
      {{0x01}, 100, 0x0001 + 1},                                   // odd length: last byte is a low byte
      {{0xFF, 0xFF, 0x02, 0x00}, 100, 0x0002 + 4},                 // 0xFFFF + 2 carries into the low word
      {{0x01, 0x00, 0xAA, 0xAA, 0xBB, 0xBB, 0x02, 0x00}, 2, 1 + 2 + 8},  // the field counts as zero
      {{0xFF, 0xFF, 0xFF, 0xFF}, 100, 0xFFFF + 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pe_checksum(c.bytes, c.checksum_offset), c.expected) << ::testing::PrintToString(c.bytes);
}

TEST(PeChecksum, DoesNotDependOnTheStoredValue) {
  Bytes file = build_test_image(two_sections());
  const std::uint32_t before = pe_checksum(file, kChecksumOffset);
  put32(file, kChecksumOffset, 0xDEADBEEF);
  EXPECT_EQ(pe_checksum(file, kChecksumOffset), before);
  // Offset 0x500 is in the data of .text, where 0xCC becomes 0xCD. The word sum grows by 1, which
  // folding cannot cancel.
  file[0x500] ^= 1;  // any other byte changes it
  EXPECT_NE(pe_checksum(file, kChecksumOffset), before);
}

// The checksum of a file handed over in pieces is pe_checksum of the whole file, whatever
// the pieces' lengths (odd ones put a piece's first byte in a word's high half), for the
// hand-made cases above, an image and files of random bytes and of 0xFF (whose sum is a
// multiple of 0xFFFF).
TEST(PeChecksum, InPiecesIsTheWholeFilesChecksum) {
  // The 70000 zero bytes have a word sum of 0, so the result is the length alone, a value that
  // needs more than 16 bits.
  std::vector<Bytes> files = {{}, {0x01}, {0x01, 0x02}, {0xFF, 0xFF, 0x02, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF},
                              build_test_image(two_sections()), Bytes(4097, 0xFF), Bytes(70000, 0)};
  std::uint32_t state = 12345;
  // Steps the generator and returns the upper half of its state, as the low bits of such a
  // generator repeat quickly. The arithmetic is unsigned and wraps, and the fixed seed gives the
  // same files on each run.
  const auto next = [&state] { return state = state * 1103515245 + 12345, state >> 16; };
  for (std::size_t size : {1u, 7u, 8u, 9u, 1000u, 65537u}) {
    Bytes random(size);
    for (std::uint8_t& b : random) b = static_cast<std::uint8_t>(next());
    files.push_back(std::move(random));
  }
  for (const Bytes& file : files) {
    // PeChecksum is given no field offset, so the reference must not skip a field either; an
    // offset beyond the end ensures that.
    const std::uint32_t whole = pe_checksum(file, file.size() + 8);  // no field inside
    for (std::size_t piece : {1u, 2u, 3u, 5u, 8u, 13u, 4096u}) {
      PeChecksum sum;
      // The last piece may be shorter: 4097 bytes in pieces of 4096 leave a single byte. For the
      // empty file the loop adds nothing, so value() is also checked on an untouched sum.
      for (std::size_t at = 0; at < file.size(); at += piece)
        sum.add(ByteView(file).subspan(at, std::min(piece, file.size() - at)));
      EXPECT_EQ(sum.value(), whole) << file.size() << " bytes in pieces of " << piece;
    }
    PeChecksum one;
    one.add(file);
    // An empty piece after an odd or even number of bytes must leave the result as it was.
    one.add({});
    EXPECT_EQ(one.value(), whole) << file.size() << " bytes at once";
  }
}

}  // namespace
}  // namespace korvalin
