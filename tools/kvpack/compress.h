// Compressing one file into one Brotli stream, with the MD5 of its content.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "source_tree.h"

namespace korvalin {

struct CompressionSettings {
  int quality = 11;
  int window = 24;
};

// Bytes kept as a list of blocks, so that a growing stream is never copied to a larger
// buffer (a big file's stream would otherwise need twice its size while it grows).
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
};

// One file compressed as one Brotli stream, read in fixed pieces so that neither its
// content nor the result depends on how the reads happen to split.
struct Compressed {
  BlockBytes stream;
  std::string md5_hex;
  std::string error;
  bool done = false;
};

// Compresses `file`, adding the bytes taken in to `bytes_done` as it goes; returns early
// (not done, no error) when `cancel` is set.
Compressed compress_file(const SourceFile& file, const CompressionSettings& settings,
                         std::atomic<std::uint64_t>& bytes_done, const std::atomic<bool>& cancel);

}  // namespace korvalin
