// Two package blocks (an overlay and a built-in package) merged as a run merges them: the
// merge never reads outside the blocks, and a merged package keeps its promises.
#include <cstdint>
#include <cstring>

#include "package/select.h"

using namespace korvalin;

namespace {

bool inside(ByteView part, ByteView block) {
  return part.empty() || (part.data() >= block.data() && part.data() + part.size() <= block.data() + block.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // First byte: the overlay's share of the input (0 = no overlay); the rest split there.
  if (size < 1) return 0;
  const std::size_t cut = size == 1 ? 0 : data[0] * (size - 1) / 255;
  const ByteView rest(data + 1, size - 1);
  const bool has_overlay = data[0] != 0;
  const ByteView overlay = rest.first(cut);
  const ByteView builtin = rest.subspan(cut);
  const Result<Package> merged =
      merge_packages(has_overlay ? std::optional<ByteView>(overlay) : std::nullopt, builtin);
  if (!merged) return 0;
  for (const PackageEntry& e : merged->entries) {
    if (!inside(e.data, rest) || e.md5_hex.size() != 32) __builtin_trap();
    (void)entry_key(e.name);
  }
  if (!has_overlay && !merged->overlay_names.empty()) __builtin_trap();
  if (merged->overlay_names.size() > merged->entries.size()) __builtin_trap();
  return 0;
}
