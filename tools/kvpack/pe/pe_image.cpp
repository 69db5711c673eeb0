/*
 * Parses an x86-64 PE file into a PeImage and computes the PE checksum. parse_pe works from the
 * DOS header through the COFF and optional headers to the sections and data directories, checking
 * each range before reading it and returning an error at the first that does not fit. The image
 * keeps a view of the file, so those bytes must outlive it. The checksum comes in two forms that
 * agree: pe_checksum over a whole file, and PeChecksum over pieces added in file order.
 */
#include "pe/pe_image.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "common/byte_order.h"
#include "common/hex.h"

namespace korvalin {
namespace {

std::string hex(std::uint64_t value) {
  std::string text = "0x";
  append_hex(text, value, 1);
  return text;
}

// Sections are numbered from 1 in messages, while `index` counts from 0.
std::string section_label(const PeSection& section, std::size_t index) {
  return "section " + std::to_string(index + 1) + " (\"" + section.name + "\")";
}

// Indexed by data directory number, so the order is fixed. parse_pe keeps no more than 16
// directories and so stays within this table.
const char* const kDirectoryNames[16] = {
    "export", "import", "resource", "exception", "security", "base relocation", "debug", "architecture",
    "global pointer", "TLS", "load configuration", "bound import", "import address", "delay import",
    "CLR runtime", "reserved"};

}  // namespace

namespace {

// Where e_lfanew points: the offset of the PE header, when the DOS header is there and the
// offset leaves room for the signature.
Result<std::size_t> pe_header_offset(ByteView head) {
  const std::size_t size = head.size();
  if (size < 2 || head[0] != 'M' || head[1] != 'Z') return make_error("not a PE file (no \"MZ\" header)");
  // The offset field is the last four bytes of the 64-byte DOS header, so the whole header must be
  // there before it is read.
  if (size < 0x40) return make_error("truncated file: the DOS header is incomplete");
  const std::size_t nt = load_le32(head, 0x3C);
  // The first comparison keeps the subtraction from wrapping. In a 100-byte file an offset of 98
  // leaves 2 bytes, too few for the signature, and is refused.
  if (nt > size || size - nt < 4) return make_error("not a PE file (the PE header offset points past the end)");
  return nt;
}

}  // namespace

// Kept apart from pe_header_offset so that parse_pe can report a misaligned header before it looks
// for the signature.
Result<std::size_t> pe_signature_offset(ByteView head) {
  Result<std::size_t> nt = pe_header_offset(head);
  if (!nt) return nt;
  if (head[*nt] != 'P' || head[*nt + 1] != 'E' || head[*nt + 2] != 0 || head[*nt + 3] != 0)
    return make_error("not a PE file (no \"PE\" signature)");
  return nt;
}

Result<PeImageKind> pe_image_kind(ByteView head) {
  const Result<std::size_t> signature = pe_signature_offset(head);
  if (!signature) return signature.error();
  const std::size_t coff = *signature + 4;
  // The signature check has shown that 4 bytes exist at that offset, so the subtraction cannot
  // wrap. Nothing beyond the COFF header is read, so the start of a file is enough input.
  if (head.size() - coff < PE_COFF_HEADER_SIZE) return make_error("truncated file: the COFF header is incomplete");
  const std::uint16_t characteristics = load_le16(head, coff + PE_COFF_CHARACTERISTICS);
  // A DLL is named as one even when it lacks the executable bit: that is what it was made as.
  if (characteristics & PE_FILE_DLL) return PeImageKind::dll;
  if (!(characteristics & PE_FILE_EXECUTABLE_IMAGE)) return PeImageKind::not_executable;
  return PeImageKind::program;
}

Result<PeImage> parse_pe(ByteView file) {
  const std::size_t size = file.size();
  const Result<std::size_t> header = pe_header_offset(file);
  if (!header) return header.error();
  // A DWORD-aligned header keeps the CheckSum field on a 16-bit word boundary.
  if (*header % 4 != 0) return make_error("malformed PE header: the PE header offset is not a multiple of 4");
  const Result<std::size_t> signature = pe_signature_offset(file);
  if (!signature) return signature.error();
  const std::size_t nt = *signature;
  PeImage image;
  image.file = file;
  image.coff_offset = nt + 4;
  // The 2 extra bytes cover the optional header's magic, which is read below before that header's
  // own size has been checked.
  if (size - image.coff_offset < PE_COFF_HEADER_SIZE + 2)
    return make_error("truncated file: the COFF header is incomplete");
  const std::uint16_t machine = load_le16(file, image.coff_offset);
  const std::uint16_t section_count = load_le16(file, image.coff_offset + PE_COFF_NUMBER_OF_SECTIONS);
  image.symbol_table_offset = load_le32(file, image.coff_offset + PE_COFF_POINTER_TO_SYMBOL_TABLE);
  const std::uint16_t optional_size = load_le16(file, image.coff_offset + 16);
  image.optional_offset = image.coff_offset + PE_COFF_HEADER_SIZE;
  const std::uint16_t magic = load_le16(file, image.optional_offset);
  // The magic is tested before the machine so that a 32-bit image is described as such and not by
  // a machine number.
  if (magic == PE_MAGIC_PE32) return make_error("a 32-bit (PE32) image; only 64-bit x86-64 (PE32+) images are supported");
  if (magic != PE_MAGIC_PE32_PLUS) return make_error("not a PE image (optional header magic " + hex(magic) + ")");
  if (machine != PE_MACHINE_AMD64)
    return make_error("not an x86-64 image (machine " + hex(machine) + "); only x86-64 images are supported");
  if (optional_size < PE_OPT_DATA_DIRECTORIES)
    return make_error("malformed PE header: the optional header is too small");
  if (size - image.optional_offset < optional_size) return make_error("truncated file: the optional header is incomplete");

  // The view ends at the declared size. The check against PE_OPT_DATA_DIRECTORIES has shown that
  // the fixed fields before the directories lie inside it.
  const ByteView opt = file.subspan(image.optional_offset, optional_size);
  image.section_alignment = load_le32(opt, PE_OPT_SECTION_ALIGNMENT);
  image.file_alignment = load_le32(opt, PE_OPT_FILE_ALIGNMENT);
  image.size_of_image = load_le32(opt, PE_OPT_SIZE_OF_IMAGE);
  image.size_of_headers = load_le32(opt, PE_OPT_SIZE_OF_HEADERS);
  const std::uint32_t directory_count = load_le32(opt, PE_OPT_NUMBER_OF_RVA_AND_SIZES);
  // Each directory takes 8 bytes. The usual 240-byte header has its directories at offset 112,
  // which leaves room for (240 - 112) / 8 = 16.
  if (directory_count > (optional_size - PE_OPT_DATA_DIRECTORIES) / 8)
    return make_error("malformed PE header: " + std::to_string(directory_count) +
                      " data directories do not fit in the optional header");
  // A power of two has a single bit set, which v & (v - 1) clears: 0x200 gives 0, while 0x300
  // leaves 0x200.
  const auto is_power_of_two = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  if (!is_power_of_two(image.file_alignment) || !is_power_of_two(image.section_alignment) ||
      image.section_alignment < image.file_alignment || image.file_alignment > 0x10000)
    return make_error("malformed PE header: file alignment " + hex(image.file_alignment) + ", section alignment " +
                      hex(image.section_alignment));
  if (image.size_of_headers > size) return make_error("truncated file: the headers end past the end of the file");

  // A count above 16 that fits the header is accepted, but the surplus entries are ignored.
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(directory_count, 16); ++i)
    image.directories.push_back(
        {load_le32(opt, PE_OPT_DATA_DIRECTORIES + 8 * i), load_le32(opt, PE_OPT_DATA_DIRECTORIES + 8 * i + 4)});

  // The section table follows the optional header's declared size, not the end of the directories,
  // and there may be a gap between the two.
  image.section_table_offset = image.optional_offset + optional_size;
  const std::size_t table_end = image.section_table_offset + std::size_t{section_count} * PE_SECTION_HEADER_SIZE;
  if (table_end > size) return make_error("truncated file: the section table is incomplete");
  if (table_end > image.size_of_headers)
    return make_error("malformed PE header: the section table runs past SizeOfHeaders");
  // Starts at the end of the headers and grows to the furthest end of any section's data. Sections
  // need not be stored in file order, hence the maximum.
  image.raw_end = image.size_of_headers;
  for (std::size_t i = 0; i < section_count; ++i) {
    const std::size_t at = image.section_table_offset + i * PE_SECTION_HEADER_SIZE;
    PeSection s;
    // A name that fills all 8 bytes has no terminating zero, so the count ends the loop too.
    for (std::size_t k = 0; k < 8 && file[at + k] != 0; ++k) s.name += static_cast<char>(file[at + k]);
    s.virtual_size = load_le32(file, at + 8);
    s.virtual_address = load_le32(file, at + 12);
    s.raw_size = load_le32(file, at + 16);
    s.raw_offset = load_le32(file, at + 20);
    s.characteristics = load_le32(file, at + 36);
    // A section without file data, such as one for zeroed variables, skips the file checks because
    // its raw offset has no bytes to describe.
    if (s.raw_size != 0) {
      // Added in 64 bits: an offset of 0xFFFFFE00 and a size of 0x400 would wrap to 0x200 in 32
      // bits and pass the check.
      const std::uint64_t end = std::uint64_t{s.raw_offset} + s.raw_size;
      if (end > size)
        return make_error("truncated file: " + section_label(s, i) + " ends at byte " + std::to_string(end) +
                          " but the file has " + std::to_string(size) + " bytes");
      if (s.raw_offset < image.size_of_headers)
        return make_error("malformed PE image: " + section_label(s, i) + " overlaps the headers");
      image.raw_end = std::max<std::size_t>(image.raw_end, end);
    }
    const std::uint64_t mapped = std::uint64_t{s.virtual_address} + pe_section_extent(s);
    if (mapped > image.size_of_image)
      return make_error("malformed PE image: " + section_label(s, i) + " lies outside SizeOfImage");
    image.sections.push_back(std::move(s));
  }

  for (std::size_t i = 0; i < image.directories.size(); ++i) {
    const PeDirectory& d = image.directories[i];
    if (d.size == 0) continue;
    const std::uint64_t end = std::uint64_t{d.address} + d.size;
    // The security directory is the exception among the directories: its address is a file offset,
    // not an RVA. It is therefore measured against the file and must start at or after the end of
    // the section data.
    if (i == PE_DIRECTORY_SECURITY) {
      if (d.address < image.raw_end || end > size)
        return make_error("malformed PE image: the certificate table lies outside the file's end part");
    } else if (end > image.size_of_image) {
      return make_error(std::string("malformed PE image: the ") + kDirectoryNames[i] +
                        " directory lies outside the image");
    }
  }
  const PeDirectory resources = image.directories.size() > PE_DIRECTORY_RESOURCE
                                    ? image.directories[PE_DIRECTORY_RESOURCE]
                                    : PeDirectory{};
  // The directory must lie within the file bytes of one section, because the lookup gives a single
  // offset for the whole range.
  if (resources.size != 0 && !pe_rva_to_offset(image, resources.address, resources.size))
    return make_error("malformed PE image: the resource directory lies outside the file's section data");
  return image;
}

std::uint32_t pe_section_extent(const PeSection& section) {
  return section.virtual_size != 0 ? section.virtual_size : section.raw_size;
}

std::optional<std::size_t> pe_rva_to_offset(const PeImage& image, std::uint32_t rva, std::uint32_t size) {
  for (const PeSection& s : image.sections) {
    if (rva < s.virtual_address) continue;
    const std::uint64_t inside = rva - s.virtual_address;
    // The range must fit both the bytes stored in the file and the extent in memory. For a section
    // at RVA 0x3000 with raw offset 0x1000, raw size 0x200 and virtual size 0x180, RVA 0x3100 with
    // size 0x40 gives 0x1100, while size 0x90 ends at 0x190 and is not found.
    if (inside + size <= s.raw_size && inside + size <= pe_section_extent(s)) return s.raw_offset + inside;
  }
  return std::nullopt;
}

std::uint32_t pe_checksum(ByteView file, std::size_t checksum_offset) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    // The field counts as zero in its own checksum. It is skipped as two whole words, which works
    // only at an even offset.
    if (i == checksum_offset || i == checksum_offset + 2) continue;
    std::uint32_t word = file[i];
    // An odd last byte counts as a word whose high half is 0.
    if (i + 1 < file.size()) word |= static_cast<std::uint32_t>(file[i + 1]) << 8;
    sum += word;
    // The carry is added back at the low end: 0xFFFF + 2 = 0x10001 becomes 1 + 1 = 2.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

namespace {

}  // namespace

// Pieces may be split at any byte, as size_ remembers whether the next byte is the low or high
// half of a word. No field is skipped here, so the CheckSum bytes must be 0 in what is added for
// the result to equal pe_checksum's.
void PeChecksum::add(ByteView bytes) {
  std::size_t i = 0;
  // After an odd number of bytes the first new one completes the open word as its high half. What
  // follows then starts on a word boundary, as the block loops need.
  if (size_ % 2 != 0 && !bytes.empty()) sum_ += std::uint64_t{bytes[i++]} << 8;
  // The sum is taken modulo 0xFFFF, in which 2^16 is 1: eight bytes read as one number
  // count as their four words, and its two halves as two numbers keep the sum from
  // overflowing for any file a PE image can be.
  std::uint64_t a = 0, b = 0;  // two sums, so that the additions need not wait for each other
  for (; i + 16 <= bytes.size(); i += 16) {
    const std::uint64_t v = load_le64(bytes.data() + i), w = load_le64(bytes.data() + i + 8);
    a += (v & 0xFFFFFFFF) + (v >> 32);
    b += (w & 0xFFFFFFFF) + (w >> 32);
  }
  for (; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t v = load_le64(bytes.data() + i);
    a += (v & 0xFFFFFFFF) + (v >> 32);
  }
  sum_ += a + b;
  // The shift follows the byte's position in the whole file. With 3 bytes added before and 4 now,
  // the last three stand at positions 4, 5 and 6 and are shifted by 0, 8 and 0. size_ must
  // therefore be updated only afterwards.
  for (; i < bytes.size(); ++i) sum_ += std::uint64_t{bytes[i]} << (((size_ + i) % 2) * 8);
  size_ += bytes.size();
}

std::uint32_t PeChecksum::value() const {
  // pe_checksum's folding ends at 0xFFFF, not 0, for a non-zero multiple of 0xFFFF.
  std::uint64_t folded = sum_ % 0xFFFF;
  // A sum of 0x1FFFE, twice 0xFFFF, gives 0xFFFF here, while input of only zero bytes keeps 0.
  if (folded == 0 && sum_ != 0) folded = 0xFFFF;
  return static_cast<std::uint32_t>(folded + size_);
}

// An image whose directory list ends before the security entry counts as unsigned. The certificate
// itself is not examined.
bool pe_is_signed(const PeImage& image) {
  return image.directories.size() > PE_DIRECTORY_SECURITY && image.directories[PE_DIRECTORY_SECURITY].size != 0;
}

}  // namespace korvalin
