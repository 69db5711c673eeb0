// The resource directory of a PE image as a plain tree (type, name, language), read from an
// image and written back as the content of a resource section.
//
// Layout of a resource section (offsets are relative to the start of the resource directory;
// all fields little-endian):
//   directory table  u32 characteristics, u32 time stamp, u16 major, u16 minor,
//                    u16 named entry count, u16 id entry count, then the entries:
//   entry            u32 name: high bit set = offset of a string, else a numeric id
//                    u32 target: high bit set = offset of a directory table, else of a data entry
//   string           u16 length in UTF-16 code units, the code units (no terminator)
//   data entry       u32 RVA of the data, u32 size, u32 code page, u32 reserved
// Three levels: type, name, language; the language level points at data entries. Within a
// table the named entries come first, ordered by name without regard to case, then the id
// entries in ascending order: the system's lookup is a binary search that relies on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "pe/pe_image.h"

namespace korvalin {

inline constexpr std::uint32_t RT_ICON_ID = 3;
inline constexpr std::uint32_t RT_RCDATA_ID = 10;
inline constexpr std::uint32_t RT_GROUP_ICON_ID = 14;
inline constexpr std::uint32_t RT_VERSION_ID = 16;
inline constexpr std::uint32_t RT_MANIFEST_ID = 24;
// The language of resources a rewrite adds where the image has none to follow (U.S. English).
inline constexpr std::uint32_t RESOURCE_LANGUAGE_EN_US = 0x0409;

// A type, name or language: a string name or a numeric id.
struct ResourceId {
  bool is_name = false;
  std::u16string name;  // when is_name
  std::uint32_t id = 0;  // otherwise (below 0x80000000)
  bool operator==(const ResourceId&) const = default;
};

ResourceId resource_id(std::uint32_t id);
ResourceId resource_name(std::u16string name);

// The header fields of a directory table that carry no structure; kept so that a rewrite
// changes nothing it does not need to.
struct ResourceTableInfo {
  std::uint32_t characteristics = 0;
  std::uint32_t time_stamp = 0;
  std::uint16_t major_version = 0;
  std::uint16_t minor_version = 0;
  bool operator==(const ResourceTableInfo&) const = default;
};

// One resource. `data` views bytes owned elsewhere (the image file it was read from, or the
// caller's buffer), which must outlive the tree. Equal when the data bytes are equal.
struct ResourceLanguage {
  ResourceId language;
  ByteView data;
  std::uint32_t code_page = 0;
  std::uint32_t reserved = 0;
  bool operator==(const ResourceLanguage& other) const;
};

struct ResourceName {
  ResourceId name;
  ResourceTableInfo table;  // of the language table below this name
  std::vector<ResourceLanguage> languages;
  bool operator==(const ResourceName&) const = default;
};

struct ResourceType {
  ResourceId type;
  ResourceTableInfo table;  // of the name table below this type
  std::vector<ResourceName> names;
  bool operator==(const ResourceType&) const = default;
};

struct ResourceTree {
  ResourceTableInfo table;  // of the root table
  std::vector<ResourceType> types;
  bool operator==(const ResourceTree&) const = default;
};

// Reads the resource directory of an image, entries in file order; the data views the
// image's file bytes. An image without a
// resource directory gives an empty tree. Refuses a directory that is not three levels
// deep, points outside the section data, or reuses a table or data entry.
Result<ResourceTree> read_resource_tree(const PeImage& image);

// The system's order within a directory table: named entries first, by name compared code
// unit by code unit after upper_code_unit (the loader's ignore-case comparison; a shorter
// name that is a prefix of a longer one comes first), then ids ascending.
bool resource_id_less(const ResourceId& a, const ResourceId& b);

// True when two ids name the same thing for the system's lookup (names without regard to
// letter case).
bool resource_id_matches(const ResourceId& a, const ResourceId& b);

// Orders every table of the tree as the system's lookup needs it (stable for equal ids).
void sort_resource_tree(ResourceTree& tree);

// Writes a sorted copy of the tree as the content of a resource section that will be loaded
// at `section_rva`: directory tables (breadth first), strings, data entries, then the data,
// each block aligned to 8 bytes. The result is not padded to the file alignment.
std::vector<std::uint8_t> build_resource_section(const ResourceTree& tree, std::uint32_t section_rva);

// The same section in parts, for a writer that copies the data from where it is: `head`
// holds the bytes before the first resource's data; then comes each resource's data in
// `data`, in that order, each followed by zero bytes up to an 8-byte boundary; `size` is
// the whole section's (the end of the last padding).
struct ResourceSectionParts {
  std::vector<std::uint8_t> head;
  std::vector<ByteView> data;
  std::size_t size = 0;
};
ResourceSectionParts build_resource_section_parts(const ResourceTree& tree, std::uint32_t section_rva);

}  // namespace korvalin
