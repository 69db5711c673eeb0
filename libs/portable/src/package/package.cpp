/*
 * Reads and writes a block made of the magic, entry records, the magic again and the executable's
 * name, which runs to the end. `parse_package` walks the records by offset and gives up at the
 * first one that does not fit; `write_package` builds the same layout through the append
 * functions. Lengths are 32-bit big-endian.
 */
#include "package/package.h"

#include <cstring>

#include "common/unicode.h"
#include "common/utf.h"

namespace korvalin {
namespace {

std::uint32_t read_be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

bool magic_at(ByteView block, std::uint64_t p) {
  return std::memcmp(block.data() + p, PACKAGE_MAGIC.data(), PACKAGE_MAGIC.size()) == 0;
}

std::string_view text_at(ByteView block, std::uint64_t p, std::uint64_t n) {
  return {reinterpret_cast<const char*>(block.data() + p), static_cast<std::size_t>(n)};
}

}  // namespace

std::optional<Package> parse_package(ByteView block) {
  const std::uint64_t L = block.size();
  if (L < 8 || !magic_at(block, 0)) return std::nullopt;
  // Two magics, 16 bytes, are the smallest package: no entries and an empty executable name. This
  // also makes the loop's invariant hold at p = 8.
  if (L < 16) return std::nullopt;
  Package package;
  std::uint64_t p = 8;
  for (;;) {
    // Invariant: p + 8 <= L.
    if (magic_at(block, p)) {
      const std::string_view executable = text_at(block, p + 8, L - (p + 8));
      if (!is_valid_utf8(executable)) return std::nullopt;
      package.executable.assign(executable);
      return package;
    }
    const std::uint64_t n = read_be32(block.data() + p);
    // Each length is checked before the bytes it covers are touched. The sums are 64-bit, so a
    // length near 0xFFFFFFFF cannot wrap round and pass.
    if (p + 4 + n > L) return std::nullopt;
    const std::string_view name = text_at(block, p + 4, n);
    if (!is_valid_utf8(name)) return std::nullopt;
    if (p + 4 + n + 4 > L) return std::nullopt;
    const std::uint64_t d = read_be32(block.data() + p + 4 + n);
    if (p + 8 + n + d > L) return std::nullopt;
    if (p + 8 + n + d + 32 > L) return std::nullopt;
    package.entries.push_back(PackageEntry{
        std::string(name),
        block.subspan(static_cast<std::size_t>(p + 8 + n), static_cast<std::size_t>(d)),
        text_at(block, p + 8 + n + d, 32),
    });
    // 40 is two 4-byte lengths plus the 32 digest characters. A 5-byte name with 10 data bytes at
    // p = 8 moves p to 63, and the block must then reach 71.
    p += 40 + n + d;
    if (p + 8 > L) return std::nullopt;
  }
}

std::string entry_key(std::string_view path) {
  std::string key(path);
  for (char& c : key)
    if (c == '\\') c = '/';
  // `.\.\Bin\A.dll` becomes `bin/a.dll`. `start` advances only over two matched characters, so it
  // cannot pass the end of the key.
  std::size_t start = 0;
  while (key.compare(start, 2, "./") == 0) start += 2;
  key.erase(0, start);
  // Entry paths come from validated packages or meta.toml text; keep arbitrary bytes safe.
  return is_valid_utf8(key) ? to_lower_full(key) : to_lower_full(utf8_lossy(key));
}

// Both sizes are tested first, so a refusal leaves `out` unchanged. The data and digest must
// follow directly.
bool append_entry_record_head(std::vector<std::uint8_t>& out, std::string_view name, std::uint64_t data_size) {
  if (name.size() > 0xFFFFFFFFu || data_size > 0xFFFFFFFFu) return false;
  append_be32(out, static_cast<std::uint32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  append_be32(out, static_cast<std::uint32_t>(data_size));
  return true;
}

bool append_entry_record(std::vector<std::uint8_t>& out, std::string_view name, ByteView data,
                         std::string_view md5_hex) {
  if (md5_hex.size() != 32 || !append_entry_record_head(out, name, data.size())) return false;
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), md5_hex.begin(), md5_hex.end());
  return true;
}

// One refused entry discards the whole block, so no partial package is returned.
std::optional<std::vector<std::uint8_t>> write_package(const std::vector<PackageEntryData>& entries,
                                                       std::string_view executable) {
  std::vector<std::uint8_t> out(PACKAGE_MAGIC.begin(), PACKAGE_MAGIC.end());
  for (const PackageEntryData& e : entries)
    if (!append_entry_record(out, e.name, e.data, e.md5_hex)) return std::nullopt;
  out.insert(out.end(), PACKAGE_MAGIC.begin(), PACKAGE_MAGIC.end());
  out.insert(out.end(), executable.begin(), executable.end());
  return out;
}

}  // namespace korvalin
