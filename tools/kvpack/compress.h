// Compressing one file into one Brotli stream, with the MD5 of its content.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "block_bytes.h"
#include "source_tree.h"

namespace korvalin {

struct CompressionSettings {
  int quality = 11;
  int window = 24;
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
