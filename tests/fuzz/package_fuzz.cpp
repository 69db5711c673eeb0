// Package bytes: the parser must never read outside the block, and a parsed package must
// write back to the same bytes. Entry keys of whatever names it holds must be computable.
#include <cstdint>
#include <cstring>

#include "package/package.h"

using namespace korvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView block(data, size);
  const std::optional<Package> package = parse_package(block);
  if (!package) return 0;
  std::vector<PackageEntryData> entries;
  for (const PackageEntry& e : package->entries) {
    (void)entry_key(e.name);
    entries.push_back({e.name, std::vector<std::uint8_t>(e.data.begin(), e.data.end()), std::string(e.md5_hex)});
  }
  const auto written = write_package(entries, package->executable);
  if (!written || written->size() != size || std::memcmp(written->data(), data, size) != 0) __builtin_trap();
  return 0;
}
