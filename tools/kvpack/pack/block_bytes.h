// Bytes kept as a list of blocks, for streams that grow to any size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvalin {

// A growing stream is never copied to a larger buffer, which for a big file's stream
// would need twice its size while it grows.
struct BlockBytes {
  static constexpr std::size_t kBlock = 1 << 20;
  std::vector<std::vector<std::uint8_t>> blocks;
  std::uint64_t size = 0;

  void append(const std::uint8_t* data, std::size_t n) {
    size += n;
    while (n > 0) {
      if (blocks.empty() || blocks.back().size() == blocks.back().capacity()) {
        blocks.emplace_back();
        blocks.back().reserve(std::min<std::size_t>(kBlock, std::max<std::size_t>(n, 4096)));
      }
      std::vector<std::uint8_t>& last = blocks.back();
      const std::size_t take = std::min(n, last.capacity() - last.size());
      last.insert(last.end(), data, data + take);
      data += take;
      n -= take;
    }
  }
  void append(const std::vector<std::uint8_t>& bytes) { append(bytes.data(), bytes.size()); }
};

}  // namespace korvalin
