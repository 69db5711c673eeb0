// Decoding one package entry's Brotli stream (RFC 7932) into memory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "package/package.h"

namespace korvalin {

// A file's decoded content, held as a list of blocks so that a large file is never copied
// while it grows: peak memory stays near the content's own size. The content is the first
// `size` bytes of the blocks taken in order; blocks past it (kept for reuse) hold nothing.
struct DecodedContent {
  std::vector<std::vector<std::uint8_t>> blocks;
  std::uint64_t size = 0;
};

// Like decode_brotli, into `content`, whose blocks are reused: decoding one entry after
// another into the same content touches no new memory until a file is larger than every
// file before it. False on a corrupt or truncated stream (`content` then holds a part).
bool decode_brotli_into(ByteView stream, DecodedContent& content);

// Decodes a whole stream, fed to the decoder in pieces of at most 4096 bytes. Nothing when
// the stream is corrupt or ends before its last meta-block; bytes after the stream's end
// are not read. The bytes decoded before a failure are discarded.
std::optional<DecodedContent> decode_brotli(ByteView stream);

}  // namespace korvalin
