// Writing the package layout (see package.h). Kept apart from the parser: the launcher only
// reads packages, and a static link takes only the objects it uses.
#include "package/package.h"

#include "common/byte_order.h"

namespace korvalin {

void append_package_start(std::vector<std::uint8_t>& out) {
  out.insert(out.end(), PACKAGE_MAGIC.begin(), PACKAGE_MAGIC.end());
}

// The end marker is the same magic, standing where the next record would start. The path has no
// length of its own and runs to the end of the block, so nothing may be appended after it.
void append_package_end(std::vector<std::uint8_t>& out, std::string_view executable) {
  out.insert(out.end(), PACKAGE_MAGIC.begin(), PACKAGE_MAGIC.end());
  out.insert(out.end(), executable.begin(), executable.end());
}

bool append_entry_record_head(std::vector<std::uint8_t>& out, std::string_view name, std::uint64_t data_size) {
  // Checked before anything is appended, so a false return leaves `out` as it was. After true, the
  // caller must append exactly `data_size` bytes of data and then 32 characters of MD5 text.
  if (name.size() > 0xFFFFFFFFu || data_size > 0xFFFFFFFFu) return false;
  append_be32(out, static_cast<std::uint32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  append_be32(out, static_cast<std::uint32_t>(data_size));
  return true;
}

bool append_entry_record(std::vector<std::uint8_t>& out, std::string_view name, ByteView data,
                         std::string_view md5_hex) {
  // The MD5 length is tested first, since the head would already be in `out` if it failed later.
  if (md5_hex.size() != 32 || !append_entry_record_head(out, name, data.size())) return false;
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), md5_hex.begin(), md5_hex.end());
  return true;
}

std::optional<std::vector<std::uint8_t>> write_package(const std::vector<PackageEntryData>& entries,
                                                       std::string_view executable) {
  std::vector<std::uint8_t> out;
  append_package_start(out);
  for (const PackageEntryData& e : entries)
    if (!append_entry_record(out, e.name, e.data, e.md5_hex)) return std::nullopt;
  append_package_end(out, executable);
  return out;
}

}  // namespace korvalin
