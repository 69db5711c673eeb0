// Decoding one package entry's Brotli stream (RFC 7932) into memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "package/package.h"

namespace korvalin {

struct DecoderHolder;
struct DecoderHolderDeleter {
  void operator()(DecoderHolder* holder) const;
};

// A file's whole decoded content. When the file fits in the decoder's window, as most do,
// the content stays where the decoder wrote it, in its own history buffer, which `decoder`
// keeps alive: the file is then in memory once, not twice. A larger file, whose history
// buffer the decoder overwrites as it goes, is copied out into `blocks` piece by piece;
// blocks are never copied while they grow, and they are kept for reuse (blocks past `size`
// hold nothing).
struct DecodedContent {
  std::uint64_t size = 0;
  const std::uint8_t* in_place = nullptr;  // the content when not copied
  bool copied = false;
  std::vector<std::vector<std::uint8_t>> blocks;
  std::unique_ptr<DecoderHolder, DecoderHolderDeleter> decoder;
};

// The content's bytes in order, as one or more pieces.
std::vector<ByteView> content_pieces(const DecodedContent& content);

// Like decode_brotli, into `content`, whose blocks and history buffer are reused: decoding
// one entry after another into the same content touches little new memory until a file is
// larger than every file before it. The previous content is gone once this is called.
// False on a corrupt or truncated stream (`content` then holds a part).
bool decode_brotli_into(ByteView stream, DecodedContent& content);

// Decodes a whole stream, fed to the decoder in pieces of at most 4096 bytes. Nothing when
// the stream is corrupt or ends before its last meta-block; bytes after the stream's end
// are not read. The bytes decoded before a failure are discarded.
std::optional<DecodedContent> decode_brotli(ByteView stream);

}  // namespace korvalin
