#include "installer/decode.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace korvalin {
namespace {

constexpr std::size_t INPUT_PIECE = 4096;
constexpr std::size_t FIRST_BLOCK = 64 * 1024;
constexpr std::size_t LARGEST_BLOCK = 1024 * 1024;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::optional<DecodedContent> decode_brotli(ByteView stream) {
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  DecodedContent content;
  const std::uint8_t* next_in = stream.data();
  std::size_t remaining = stream.size();
  std::size_t available_in = 0;
  std::size_t available_out = 0;
  std::uint8_t* next_out = nullptr;
  for (;;) {
    if (available_in == 0) {
      // The decoder consumed the last piece (or keeps what it needs internally).
      available_in = std::min(remaining, INPUT_PIECE);
      remaining -= available_in;
    }
    if (available_out == 0) {
      const std::size_t size =
          content.blocks.empty() ? FIRST_BLOCK : std::min(content.blocks.back().size() * 2, LARGEST_BLOCK);
      content.blocks.emplace_back(size);
      next_out = content.blocks.back().data();
      available_out = size;
    }
    const std::size_t out_before = available_out;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    content.size += out_before - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in == 0 && remaining == 0)
      return std::nullopt;  // the stream ends before its last meta-block
  }
  // Trim the last block to what was filled.
  std::uint64_t in_blocks = 0;
  for (const auto& block : content.blocks) in_blocks += block.size();
  auto& last = content.blocks.back();
  last.resize(last.size() - static_cast<std::size_t>(in_blocks - content.size));
  if (last.empty()) content.blocks.pop_back();
  return content;
}

}  // namespace korvalin
