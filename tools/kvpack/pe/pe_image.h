// Reading and checking a PE32+ x86-64 image file, with structures of our own (no Windows
// headers), so the same code runs natively and inside kvpack.exe.
//
// Layout used here (all fields little-endian):
//   DOS header      "MZ" ... u32 e_lfanew at 0x3C
//   at e_lfanew     "PE\0\0", COFF file header (20 bytes), optional header (PE32+, magic 0x20B)
//   optional header fixed part (112 bytes), then NumberOfRvaAndSizes data directories (8 bytes)
//   section table   NumberOfSections headers of 40 bytes, right after the optional header
//   section data    at PointerToRawData, SizeOfRawData bytes each
//   overlay         anything after the last section's data (for example a certificate table)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "package/package.h"

namespace korvalin {

inline constexpr std::uint16_t PE_MACHINE_AMD64 = 0x8664;
inline constexpr std::uint16_t PE_MAGIC_PE32 = 0x10B;
inline constexpr std::uint16_t PE_MAGIC_PE32_PLUS = 0x20B;

// Data directory indexes.
inline constexpr std::size_t PE_DIRECTORY_RESOURCE = 2;
inline constexpr std::size_t PE_DIRECTORY_SECURITY = 4;  // its address is a file offset, not an RVA
inline constexpr std::size_t PE_DIRECTORY_DEBUG = 6;

// Offsets inside the COFF file header.
inline constexpr std::size_t PE_COFF_NUMBER_OF_SECTIONS = 2;
inline constexpr std::size_t PE_COFF_POINTER_TO_SYMBOL_TABLE = 8;
inline constexpr std::size_t PE_COFF_CHARACTERISTICS = 18;
inline constexpr std::size_t PE_COFF_HEADER_SIZE = 20;

// Bits of the COFF header's Characteristics.
inline constexpr std::uint16_t PE_FILE_EXECUTABLE_IMAGE = 0x0002;  // linked without errors: the loader may map it
inline constexpr std::uint16_t PE_FILE_DLL = 0x2000;               // a library, which no process starts

// Offsets inside the PE32+ optional header.
inline constexpr std::size_t PE_OPT_SIZE_OF_INITIALIZED_DATA = 8;
inline constexpr std::size_t PE_OPT_SECTION_ALIGNMENT = 32;
inline constexpr std::size_t PE_OPT_FILE_ALIGNMENT = 36;
inline constexpr std::size_t PE_OPT_SIZE_OF_IMAGE = 56;
inline constexpr std::size_t PE_OPT_SIZE_OF_HEADERS = 60;
inline constexpr std::size_t PE_OPT_CHECKSUM = 64;
inline constexpr std::size_t PE_OPT_NUMBER_OF_RVA_AND_SIZES = 108;
inline constexpr std::size_t PE_OPT_DATA_DIRECTORIES = 112;

inline constexpr std::size_t PE_SECTION_HEADER_SIZE = 40;
inline constexpr std::uint32_t PE_SCN_CNT_INITIALIZED_DATA = 0x00000040;
inline constexpr std::uint32_t PE_SCN_MEM_READ = 0x40000000;

struct PeSection {
  std::string name;  // the 8 name bytes without trailing NULs
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;    // SizeOfRawData
  std::uint32_t raw_offset = 0;  // PointerToRawData
  std::uint32_t characteristics = 0;
};

struct PeDirectory {
  std::uint32_t address = 0;  // an RVA, except for the security directory (a file offset)
  std::uint32_t size = 0;
};

// A checked image. `file` views the caller's bytes, which must outlive the PeImage.
struct PeImage {
  ByteView file;
  std::size_t coff_offset = 0;      // the COFF file header, right after "PE\0\0"
  std::size_t optional_offset = 0;  // the optional header
  std::size_t section_table_offset = 0;
  std::uint32_t file_alignment = 0;
  std::uint32_t section_alignment = 0;
  std::uint32_t size_of_headers = 0;
  std::uint32_t size_of_image = 0;
  std::uint32_t symbol_table_offset = 0;  // PointerToSymbolTable, 0 when there is none
  std::vector<PeSection> sections;
  std::vector<PeDirectory> directories;  // NumberOfRvaAndSizes entries (at most 16 are read)
  std::size_t raw_end = 0;  // end of the section data that lies furthest into the file
};

// Where the "PE\0\0" signature starts when `head`, the beginning of a file, starts as every
// Windows executable does: an "MZ" DOS header whose e_lfanew field (at 0x3C) points at
// "PE\0\0" inside `head`. Any machine and any bitness pass; nothing else is checked. The
// error text says why the bytes are no PE image.
Result<std::size_t> pe_signature_offset(ByteView head);

// What the image that `head`, the beginning of a file, starts is, by its COFF header's
// Characteristics: a program Windows can start (an executable image that is not a DLL), a
// DLL, or an image its linker did not mark executable. The error text says why the bytes
// are no PE image: pe_signature_offset's reasons, or a COFF header cut short. Any machine
// and any bitness pass; nothing after the COFF header is read.
enum class PeImageKind { program, dll, not_executable };
Result<PeImageKind> pe_image_kind(ByteView head);

// Parses and checks the headers of a PE32+ x86-64 image. The error text says why the bytes
// are refused: not a PE file, a 32-bit or non-x86-64 image, a truncated file, or a section
// or data directory that points outside the file or the image.
Result<PeImage> parse_pe(ByteView file);

// How much address space a section takes before alignment, as the loader sees it: its
// VirtualSize, or its SizeOfRawData when VirtualSize is 0.
std::uint32_t pe_section_extent(const PeSection& section);

// File offset of `size` bytes at `rva`, when they lie inside one section's file data and
// inside the part of it that is mapped.
std::optional<std::size_t> pe_rva_to_offset(const PeImage& image, std::uint32_t rva, std::uint32_t size);

// The optional-header checksum of a whole file (the algorithm of the Windows image helper:
// a 16-bit one's-complement style sum of all words with carries folded back in, the CheckSum
// field itself counted as zero, plus the file length). `checksum_offset` is the file offset
// of the CheckSum field.
std::uint32_t pe_checksum(ByteView file, std::size_t checksum_offset);

// pe_checksum of a file handed over in pieces, in file order, for a writer that never holds
// the whole file: add() every byte once (the CheckSum field as zeros), then value().
class PeChecksum {
 public:
  void add(ByteView bytes);
  std::uint32_t value() const;

 private:
  std::uint64_t sum_ = 0;   // of the little-endian 16-bit words so far, not yet folded
  std::uint64_t size_ = 0;  // bytes so far; odd: the next byte is a word's high byte
};

// True when the image carries a certificate table (an Authenticode signature).
bool pe_is_signed(const PeImage& image);


}  // namespace korvalin
