// The package container: layout, parser, writer and the comparison key of entry paths.
//
// Layout (all lengths unsigned 32-bit big-endian, no padding anywhere):
//   "korvalin"                                  magic (PACKAGE_MAGIC)
//   { u32 N, name[N] (UTF-8),                   zero or more entry records
//     u32 D, data[D] (one Brotli stream),
//     md5[32] (lower-case hex of the decoded content) }
//   "korvalin"                                  end marker
//   executable (UTF-8) up to the last byte      no length, no terminator, may be empty
// The end of the records is found only by the end marker, tested at every record boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvalin {

inline constexpr std::string_view PACKAGE_MAGIC = "korvalin";

using ByteView = std::span<const std::uint8_t>;

// One entry record. `data` and `md5_hex` view the package bytes, which must outlive it.
struct PackageEntry {
  std::string name;
  ByteView data;
  std::string_view md5_hex;  // 32 bytes, not examined by the parser
};

struct Package {
  std::vector<PackageEntry> entries;
  std::string executable;                  // as stored, untrimmed
  std::vector<std::string> overlay_names;  // filled by package selection only
};

// Parses a package block; nothing when the block is not a valid package (no reason given).
// Copies only names and the executable path.
std::optional<Package> parse_package(ByteView block);

// The comparison key of an entry path: '\' to '/', leading "./" runs removed, Unicode
// simple case folding (so a final and a plain sigma are alike, as they are for Windows).
// Two paths name the same file when their keys are equal.
std::string entry_key(std::string_view path);

// The entry keys of `paths`, sorted, so that key_set_contains finds one in log time.
std::vector<std::string> entry_key_set(const std::vector<std::string>& paths);
bool key_set_contains(const std::vector<std::string>& key_set, std::string_view key);

// One entry as the packer writes it.
struct PackageEntryData {
  std::string name;
  std::vector<std::uint8_t> data;  // Brotli stream
  std::string md5_hex;             // 32 lower-case hex digits
};

// The parts of the layout around the entry records, for writers that stream a package:
// append_package_start, then the records, then append_package_end.
void append_package_start(std::vector<std::uint8_t>& out);
void append_package_end(std::vector<std::uint8_t>& out, std::string_view executable);

// Appends one entry record (u32 N, name, u32 D, data, MD5 text) to `out`, for writers that
// stream a package record by record between the magic and the end marker. False, with
// `out` unchanged, when the name or the stream is too long for its 32-bit length field or
// the MD5 text is not 32 bytes.
bool append_entry_record(std::vector<std::uint8_t>& out, std::string_view name, ByteView data,
                         std::string_view md5_hex);

// Appends the part of an entry record that comes before its data (u32 N, name, u32 D), for
// writers that write a large stream from pieces: the D data bytes and then the 32-byte MD5
// text must follow. False, with `out` unchanged, when a length does not fit in 32 bits.
bool append_entry_record_head(std::vector<std::uint8_t>& out, std::string_view name, std::uint64_t data_size);

// Serialises entries and an executable path into the layout above. Nothing when a name or
// a stream is too long for its 32-bit length field.
std::optional<std::vector<std::uint8_t>> write_package(const std::vector<PackageEntryData>& entries,
                                                       std::string_view executable);

}  // namespace korvalin
