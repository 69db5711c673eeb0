// Turning one file into one Brotli stream, with the MD5 of its content: compressed, or,
// when Brotli cannot shrink it, stored (stored_stream.h), or taken from the stream cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "pack/block_bytes.h"
#include "pack/source_tree.h"
#include "pack/stream_cache.h"

namespace korvalin {

struct CompressionSettings {
  int quality = 11;
  int window = 24;
};

// The rule that chooses between compressing and storing, in compress.cpp. Its number is
// part of the stream cache's key: a changed rule gives other bytes for the same file.
inline constexpr int STORE_RULE_VERSION = 1;

// One file's stream, made from content read in fixed pieces so that neither the content
// nor the result depends on how the reads happen to split.
struct Compressed {
  BlockBytes stream;
  std::string md5_hex;
  std::uint64_t content_size = 0;
  std::string error;
  bool done = false;
  bool stored = false;      // the content is kept as it is (uncompressed meta-blocks)
  bool from_cache = false;  // the stream came from the cache
};

// Makes the stream of `file`, using and filling `cache` when there is one, adding the
// bytes of content done to `bytes_done` as it goes. Returns early (not done, no error)
// when `cancel` is set. A file that changes while it is read is an error.
Compressed compress_file(const SourceFile& file, const CompressionSettings& settings, StreamCache* cache,
                         std::atomic<std::uint64_t>& bytes_done, const std::atomic<bool>& cancel);

}  // namespace korvalin
