// A small PE32+ x86-64 image assembled byte by byte for the PE tests, written without the
// code under test so that the reader is checked against an independent layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvalin::testing_pe {

struct TestSection {
  std::string name;
  std::vector<std::uint8_t> data;  // written at the next file-aligned offset
  std::uint32_t virtual_size = 0;  // 0: the data's size
  std::uint32_t characteristics = 0x40000040;
};

struct TestImageSpec {
  std::vector<TestSection> sections;
  int resource_section = -1;        // index of the section holding the resource directory
  std::uint32_t size_of_headers = 0x400;
  std::vector<std::uint8_t> tail;   // bytes after the last section
  std::uint32_t symbol_table = 0;   // PointerToSymbolTable
};

inline constexpr std::uint32_t kFileAlignment = 0x200;
inline constexpr std::uint32_t kSectionAlignment = 0x1000;
inline constexpr std::size_t kLfanew = 0x80;
inline constexpr std::size_t kOptional = kLfanew + 24;
inline constexpr std::size_t kChecksumOffset = kOptional + 64;
inline constexpr std::size_t kSectionTable = kOptional + 240;

inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Section i is placed at RVA 0x1000 * (i + 1) (each section smaller than 4 KiB of virtual size).
inline std::uint32_t section_rva(std::size_t index) { return static_cast<std::uint32_t>(kSectionAlignment * (index + 1)); }

inline std::vector<std::uint8_t> build_test_image(const TestImageSpec& image_spec) {
  std::vector<std::uint8_t> b(image_spec.size_of_headers, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, kLfanew);
  b[kLfanew] = 'P';
  b[kLfanew + 1] = 'E';
  put16(b, kLfanew + 4, 0x8664);
  put16(b, kLfanew + 6, static_cast<std::uint32_t>(image_spec.sections.size()));
  put32(b, kLfanew + 12, image_spec.symbol_table);
  put16(b, kLfanew + 20, 240);
  put16(b, kLfanew + 22, 0x22);
  put16(b, kOptional, 0x20B);
  put32(b, kOptional + 8, 0x1234);  // SizeOfInitializedData
  put32(b, kOptional + 16, 0x1000);  // entry point
  put32(b, kOptional + 32, kSectionAlignment);
  put32(b, kOptional + 36, kFileAlignment);
  put32(b, kOptional + 56, section_rva(image_spec.sections.size()));  // SizeOfImage
  put32(b, kOptional + 60, image_spec.size_of_headers);
  put16(b, kOptional + 68, 2);
  put32(b, kOptional + 108, 16);
  for (std::size_t i = 0; i < image_spec.sections.size(); ++i) {
    const TestSection& s = image_spec.sections[i];
    const std::size_t at = kSectionTable + i * 40;
    std::copy(s.name.begin(), s.name.end(), b.begin() + at);
    const std::uint32_t raw = static_cast<std::uint32_t>((s.data.size() + kFileAlignment - 1) / kFileAlignment * kFileAlignment);
    put32(b, at + 8, s.virtual_size ? s.virtual_size : static_cast<std::uint32_t>(s.data.size()));
    put32(b, at + 12, section_rva(i));
    put32(b, at + 16, raw);
    put32(b, at + 20, raw ? static_cast<std::uint32_t>(b.size()) : 0);
    put32(b, at + 36, s.characteristics);
    b.insert(b.end(), s.data.begin(), s.data.end());
    b.resize(b.size() + (raw - s.data.size()), 0);
    if (static_cast<int>(i) == image_spec.resource_section) {
      put32(b, kOptional + 112 + 8 * 2, section_rva(i));
      put32(b, kOptional + 112 + 8 * 2 + 4, static_cast<std::uint32_t>(s.data.size()));
    }
  }
  b.insert(b.end(), image_spec.tail.begin(), image_spec.tail.end());
  return b;
}

// A resource section by hand: RT_MANIFEST/1/1033 -> "<m/>", RT_RCDATA/"KVPKG"/0 -> "abc",
// RT_RCDATA/7/0 -> "xy", placed at `rva`.
inline std::vector<std::uint8_t> hand_made_resources(std::uint32_t rva) {
  std::vector<std::uint8_t> b(0x200, 0);
  auto table = [&](std::size_t at, int named, int ids) {
    put16(b, at + 12, named);
    put16(b, at + 14, ids);
  };
  auto entry = [&](std::size_t at, std::uint32_t name, std::uint32_t target) {
    put32(b, at, name);
    put32(b, at + 4, target);
  };
  // root at 0: ids 10, 24
  table(0x00, 0, 2);
  entry(0x10, 10, 0x80000000 | 0x20);
  entry(0x18, 24, 0x80000000 | 0x40);
  // RT_RCDATA names at 0x20: "KVPKG" (named), 7
  table(0x20, 1, 1);
  entry(0x30, 0x80000000 | 0xC0, 0x80000000 | 0x58);
  entry(0x38, 7, 0x80000000 | 0x70);
  // RT_MANIFEST names at 0x40: 1
  table(0x40, 0, 1);
  entry(0x50, 1, 0x80000000 | 0x88);
  // language tables
  table(0x58, 0, 1);
  entry(0x68, 0, 0xD0);
  table(0x70, 0, 1);
  entry(0x80, 0, 0xE0);
  table(0x88, 0, 1);
  entry(0x98, 1033, 0xF0);
  // string "KVPKG" at 0xC0
  put16(b, 0xC0, 5);
  const char* name = "KVPKG";
  for (int i = 0; i < 5; ++i) put16(b, 0xC2 + 2 * i, name[i]);
  // data entries
  put32(b, 0xD0, rva + 0x100);
  put32(b, 0xD4, 3);
  put32(b, 0xE0, rva + 0x108);
  put32(b, 0xE4, 2);
  put32(b, 0xF0, rva + 0x110);
  put32(b, 0xF4, 4);
  put32(b, 0xF8, 1252);  // code page, kept as it is
  b[0x100] = 'a';
  b[0x101] = 'b';
  b[0x102] = 'c';
  b[0x108] = 'x';
  b[0x109] = 'y';
  const char* manifest = "<m/>";
  for (int i = 0; i < 4; ++i) b[0x110 + i] = static_cast<std::uint8_t>(manifest[i]);
  b.resize(0x114);
  return b;
}

}  // namespace korvalin::testing_pe
