// The installer's decoder against Brotli's own decoder handed the whole stream at once.
// The first byte picks the input: even, the rest is taken as a stream as it is (mostly
// corrupt ones); odd, the rest is content, compressed with the window and quality that the
// second byte picks, so that files smaller and larger than the window (the decoder
// wrapping around its history buffer) are both decoded. Both decoders must agree on
// success and content, and the digest computed on the way must be the content's.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/md5.h"
#include "package/decode.h"

using namespace korvalin;

namespace {

// The content Brotli's own decoder gives when handed the whole stream at once, or nothing
// when the stream is not valid or bytes follow its end (an entry is exactly one stream).
// Grown until it fits; the content of a fuzz input is small.
std::optional<std::vector<std::uint8_t>> reference(ByteView stream) {
  for (std::size_t capacity = 1 << 16; capacity <= (std::size_t{1} << 26); capacity *= 4) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) __builtin_trap();
    std::vector<std::uint8_t> out(capacity);
    std::size_t available_in = stream.size(), available_out = out.size();
    const std::uint8_t* next_in = stream.data();
    std::uint8_t* next_out = out.data();
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return std::nullopt;
      out.resize(out.size() - available_out);
      return out;
    }
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
  return std::nullopt;  // would decode to more than 64 MiB: the caller skips the input
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::vector<std::uint8_t> stream;
  if (data[0] % 2 == 0) {
    stream.assign(data + 1, data + size);
  } else {
    const int window = 10 + data[1] % 7;   // 1 KiB to 64 KiB: small enough to wrap often
    const ByteView content(data + 2, size - 2);
    // Qualities 10 and 11 take long (most of a second for 1 KB under the sanitizers): only
    // on short content, so that many inputs run.
    const int quality = content.size() > 256 ? (data[1] / 7) % 10 : (data[1] / 7) % 12;
    stream.resize(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    std::size_t n = stream.size();
    if (!BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, content.size(), content.data(), &n,
                               stream.data()))
      __builtin_trap();
    stream.resize(n);
  }
  const std::optional<std::vector<std::uint8_t>> expected = reference(stream);
  // Both refuse bytes after the stream's end. Past 64 MiB it is not compared.
  StreamDecoder decoder;
  start_decoding(decoder, stream);
  std::vector<std::uint8_t> got;
  DecodeStep step;
  for (;;) {
    ByteView piece;
    step = next_piece(decoder, piece);
    if (step != DecodeStep::piece) break;
    if (piece.empty() || piece.size() > DECODED_PIECE) __builtin_trap();
    got.insert(got.end(), piece.begin(), piece.end());
    if (!expected && got.size() > (std::size_t{1} << 26)) return 0;  // past 64 MiB: not compared
  }
  if ((step == DecodeStep::end) != expected.has_value()) __builtin_trap();
  if (!expected) return 0;
  if (got != *expected) __builtin_trap();
  if (to_hex(decoded_digest(decoder)) != md5_hex(got.data(), got.size())) __builtin_trap();
  if (data[0] % 2 == 1 && got != std::vector<std::uint8_t>(data + 2, data + size)) __builtin_trap();
  return 0;
}
