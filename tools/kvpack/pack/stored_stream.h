// Content kept as it is inside a Brotli stream (RFC 7932), for files that Brotli cannot
// shrink: the stream header, uncompressed meta-blocks of at most 16 MiB each, and an empty
// last meta-block. Every Brotli decoder reads it, the launcher's included, and it costs a
// few bytes per 16 MiB where a compressor's attempt costs more (and a great deal of time).
//
// Bit layout (least significant bit first within each byte):
//   stream header  WBITS: 16 -> "0"; 18..24 -> "1" + 3 bits (WBITS - 17);
//                  17 -> "1" "000" "000"; 10..15 -> "1" "000" + 3 bits (WBITS - 8)
//   meta-block     ISLAST 0, MNIBBLES 2 bits (0: 4 nibbles, 1: 5, 2: 6; the fewest that
//                  hold MLEN - 1, as a larger count with a top nibble 0 is invalid),
//                  MLEN - 1 in MNIBBLES * 4 bits, ISUNCOMPRESSED 1, zero bits up to the
//                  byte boundary, then MLEN (1 .. 2^24) bytes of content
//   end            ISLAST 1, ISLASTEMPTY 1, zero bits up to the byte boundary
// The blocks are as large as allowed, the last one holding the rest, so the stream is a
// function of the content and the window alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pack/block_bytes.h"
#include "package/package.h"

namespace korvalin {

// The most content one meta-block holds.
inline constexpr std::size_t STORED_BLOCK_MAX = std::size_t{1} << 24;

// Writes the stored stream of content whose size is known beforehand, as the content
// arrives in pieces of any size.
class StoredStreamWriter {
 public:
  // `window`: 10-24, the stream header's WBITS.
  StoredStreamWriter(int window, std::uint64_t content_size) : window_(window), left_(content_size) {}

  // Appends to `out` the stream bytes for the next piece of content. False when the
  // content is longer than announced (nothing is appended then).
  bool add(BlockBytes& out, ByteView piece);

  // Appends the end of the stream. False when less content came than announced.
  bool finish(BlockBytes& out);

 private:
  int window_;
  std::uint64_t left_;          // content still to come
  std::size_t block_left_ = 0;  // of the meta-block under way
  bool first_ = true;
};

// The size of the stored stream of `content_size` bytes.
std::uint64_t stored_stream_size(std::uint64_t content_size, int window);

// The window (WBITS) that any Brotli stream's header announces: 10 to 24 as above, or 10 to
// 30 for a large-window stream ("1" "000" "100" "0" + 6 bits WBITS, which only decoders
// told to accept large windows read). Nothing when the stream is too short for its header
// or the header is not valid.
std::optional<int> stream_window_bits(ByteView stream);

}  // namespace korvalin
