#include "installer/decode.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace korvalin {
namespace {

constexpr std::size_t INPUT_PIECE = 4096;
// Fixed-size blocks, so that they can be reused from one entry to the next.
constexpr std::size_t BLOCK = 256 * 1024;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

bool decode_brotli_into(ByteView stream, DecodedContent& content) {
  content.size = 0;
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return false;

  const std::uint8_t* next_in = stream.data();
  std::size_t remaining = stream.size();
  std::size_t available_in = 0;
  std::size_t available_out = 0;
  std::uint8_t* next_out = nullptr;
  std::size_t next_block = 0;
  for (;;) {
    if (available_in == 0) {
      // The decoder consumed the last piece (or keeps what it needs internally).
      available_in = std::min(remaining, INPUT_PIECE);
      remaining -= available_in;
    }
    if (available_out == 0) {
      if (next_block == content.blocks.size()) content.blocks.emplace_back(BLOCK);
      next_out = content.blocks[next_block].data();
      available_out = content.blocks[next_block].size();
      ++next_block;
    }
    const std::size_t out_before = available_out;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    content.size += out_before - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return true;
    if (result == BROTLI_DECODER_RESULT_ERROR) return false;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in == 0 && remaining == 0)
      return false;  // the stream ends before its last meta-block
  }
}

std::optional<DecodedContent> decode_brotli(ByteView stream) {
  DecodedContent content;
  if (!decode_brotli_into(stream, content)) return std::nullopt;
  // Keep only what holds content, the last block trimmed to what was filled.
  std::uint64_t left = content.size;
  std::size_t used = 0;
  while (left > 0) {
    const std::uint64_t in_block = std::min<std::uint64_t>(left, content.blocks[used].size());
    content.blocks[used].resize(static_cast<std::size_t>(in_block));
    left -= in_block;
    ++used;
  }
  content.blocks.resize(used);
  return content;
}

}  // namespace korvalin
