// The version record of an executable (resource type RT_VERSION): what Explorer's
// properties and GetFileVersionInfoW/VerQueryValueW show. Read and written natively.
//
// Layout (all fields little-endian; every block starts on a 32-bit boundary counted from
// the start of the resource):
//   block       u16 wLength (the block's bytes up to the end of its value or of its last
//               child, without the padding after them), u16 wValueLength, u16 wType
//               (1: text, 0: binary), the key as NUL-terminated UTF-16, zero padding to
//               32 bits, the value, zero padding to 32 bits, the children (blocks)
//   root        key "VS_VERSION_INFO", binary value VS_FIXEDFILEINFO (52 bytes, below),
//               children "StringFileInfo" and "VarFileInfo"
//   VS_FIXEDFILEINFO  u32 signature 0xFEEF04BD, u32 structure version 0x00010000,
//               u32 file version high (a << 16 | b), low (c << 16 | d), product version
//               high and low, u32 flags mask, flags, OS, type, subtype, date high, date low
//   "StringFileInfo"  no value; children: one "StringTable" per language, keyed by the
//               language and code page as 8 hex digits ("040904b0": U.S. English, UTF-16)
//   StringTable no value; children: one String per field
//   String      text value, NUL-terminated; wValueLength counts its UTF-16 units with the
//               NUL
//   "VarFileInfo"     no value; child "Translation": binary, one u32 per language
//               (language in the low 16 bits, code page in the high 16 bits)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "package/package.h"

namespace korvalin {

inline constexpr std::uint32_t VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD;
// The version record's resource name (VS_VERSION_INFO).
inline constexpr std::uint32_t VERSION_RESOURCE_NAME = 1;
// The StringTable key and Translation value of a new record: U.S. English, UTF-16.
inline constexpr std::u16string_view DEFAULT_STRING_TABLE_KEY = u"040904b0";
inline constexpr std::uint32_t DEFAULT_TRANSLATION = 0x04B00409;

// A four-part version a.b.c.d, each part 0 to 65535.
struct VersionNumber {
  std::array<std::uint16_t, 4> parts{};
  bool operator==(const VersionNumber&) const = default;
};

// "a.b.c.d", or "a.b.c" with d = 0: decimal parts of at most 5 digits, each at most 65535.
// Nothing for any other text.
std::optional<VersionNumber> parse_version_number(std::string_view text);

// "a.b.c.d" in decimal, as FileVersion and ProductVersion texts show it.
std::u16string version_text(const VersionNumber& version);

struct VersionString {
  std::u16string key;    // "CompanyName", "ProductName", ...
  std::u16string value;
  bool operator==(const VersionString&) const = default;
};

struct VersionStringTable {
  std::u16string key = std::u16string(DEFAULT_STRING_TABLE_KEY);  // language and code page, 8 hex digits
  std::vector<VersionString> strings;  // in file order
  bool operator==(const VersionStringTable&) const = default;
};

// The whole record. The defaults are those of a new application record (flags mask
// VS_FFI_FILEFLAGSMASK, OS VOS_NT_WINDOWS32, type VFT_APP).
struct VersionRecord {
  VersionNumber file_version;
  VersionNumber product_version;
  std::uint32_t file_flags_mask = 0x3F;
  std::uint32_t file_flags = 0;
  std::uint32_t file_os = 0x00040004;
  std::uint32_t file_type = 1;
  std::uint32_t file_subtype = 0;
  std::uint32_t file_date_high = 0;
  std::uint32_t file_date_low = 0;
  std::vector<VersionStringTable> string_tables;
  std::vector<std::uint32_t> translations;  // language | code page << 16
  bool operator==(const VersionRecord&) const = default;
};

// A record with no versions set, one empty U.S. English / UTF-16 string table and its
// translation: what a launcher without a version record starts from.
VersionRecord new_version_record();

// Sets the string `key` to `value` in every string table (replacing it where it is, else
// appending it); adds the U.S. English table and translation when the record has no table.
void set_version_string(VersionRecord& record, std::u16string_view key, std::u16string_view value);

// The value of `key` in the first string table that has it; nothing when none has.
std::optional<std::u16string> version_string(const VersionRecord& record, std::u16string_view key);

// The resource bytes of a record, laid out as above. Error when a block would be longer
// than its 16-bit length field allows (strings adding up to about 32,000 characters).
Result<std::vector<std::uint8_t>> build_version_resource(const VersionRecord& record);

// Reads a version resource. Refuses (with the reason) blocks whose lengths run outside
// their parent, a key without its terminator, a root not named VS_VERSION_INFO or without
// a fixed part carrying the signature, and text that is not whole UTF-16 units. Children
// other than StringFileInfo and VarFileInfo\Translation are not kept.
Result<VersionRecord> parse_version_resource(ByteView resource);

}  // namespace korvalin
