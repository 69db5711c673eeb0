// Decoding one package entry's Brotli stream (RFC 7932) piece by piece, with the MD5 of
// the content computed on the way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/md5.h"
#include "package/package.h"

namespace korvalin {

struct DecoderHolder;
struct DecoderHolderDeleter {
  void operator()(DecoderHolder* holder) const;
};

// Why a stream does not decode.
enum class DecodeFault {
  none,
  no_memory,       // the decoder could not be made
  malformed,       // Brotli refuses the stream (`brotli_error` says why)
  truncated,       // the stream ends before its last meta-block
  trailing_bytes,  // bytes follow the stream's end (`trailing` of them)
};

// The largest piece next_piece hands out.
inline constexpr std::size_t DECODED_PIECE = 256 * 1024;

// One stream at a time; reused from stream to stream, so that the decoder's history buffer
// (up to the stream's window, 16 MiB with kvpack's default) is allocated once, not per
// file. Memory in use is that buffer, the decoder's tables and one piece, whatever the size
// of the content.
struct StreamDecoder {
  std::unique_ptr<DecoderHolder, DecoderHolderDeleter> holder;
  std::vector<std::uint8_t> piece;  // DECODED_PIECE bytes
  ByteView input;                   // what is left of the stream
  std::size_t available_in = 0;     // of the current input piece
  const std::uint8_t* next_in = nullptr;
  std::uint64_t size = 0;           // decoded so far
  Md5 md5;
  bool finished = false;
  DecodeFault fault = DecodeFault::none;
  int brotli_error = 0;             // BrotliDecoderErrorCode, for `malformed`
  std::uint64_t trailing = 0;       // bytes after the stream's end, for `trailing_bytes`
};

enum class DecodeStep {
  piece,    // `piece` holds the next bytes of the content (never empty)
  end,      // the stream is complete: decoded_digest() gives the content's MD5
  corrupt,  // the stream does not decode (the decoder's `fault` says how)
};

// Starts decoding `stream`, fed to the decoder in pieces of at most 4096 bytes. The stream
// must stay valid until the last step. Whatever `decoder` was decoding before is dropped.
void start_decoding(StreamDecoder& decoder, ByteView stream);

// The next piece of the content (at most DECODED_PIECE bytes, valid until the next call),
// or the end, or the stream's failure; after `end` or `corrupt` it keeps giving the same.
// A stream with bytes after its end does not decode: its last piece is not handed out and
// the step is `corrupt` (an entry is exactly one stream, so anything more is damage).
DecodeStep next_piece(StreamDecoder& decoder, ByteView& piece);

// The MD5 of the whole content, once next_piece has given `end`.
std::array<std::uint8_t, 16> decoded_digest(StreamDecoder& decoder);

// Why the stream does not decode, once next_piece has given `corrupt`: one short phrase
// ("the Brotli stream is truncated", "12 bytes after the end of the Brotli stream", "the
// Brotli stream does not decode (<Brotli's reason>)", "out of memory"), for kvpack's
// checks, which meet the streams as the launcher does.
std::string decode_problem(const StreamDecoder& decoder);

// The whole content of a stream in memory, for tools and tests; nothing when the stream is
// corrupt or the content would be larger than `limit`.
std::optional<std::vector<std::uint8_t>> decode_whole(ByteView stream, std::uint64_t limit = UINT64_MAX);

}  // namespace korvalin
