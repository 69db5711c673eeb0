#include "pack/stored_stream.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/md5.h"
#include "package/decode.h"

namespace korvalin {
namespace {

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(gen());
  return v;
}

std::vector<std::uint8_t> flat(const BlockBytes& bytes) {
  std::vector<std::uint8_t> out;
  for (const auto& block : bytes.blocks) out.insert(out.end(), block.begin(), block.end());
  EXPECT_EQ(out.size(), bytes.size);
  return out;
}

// The stored stream of `content`, handed to the writer in pieces of `piece` bytes.
std::vector<std::uint8_t> stored(const std::vector<std::uint8_t>& content, int window, std::size_t piece) {
  StoredStreamWriter writer(window, content.size());
  BlockBytes out;
  for (std::size_t at = 0; at < content.size(); at += piece)
    EXPECT_TRUE(writer.add(out, ByteView(content).subspan(at, std::min(piece, content.size() - at))));
  EXPECT_TRUE(writer.finish(out));
  return flat(out);
}

// The content as the launcher's decoder gives it, with its MD5; nothing when it fails.
using Decoded = std::pair<std::vector<std::uint8_t>, std::string>;
std::optional<Decoded> launcher_decode(const std::vector<std::uint8_t>& stream) {
  StreamDecoder decoder;
  start_decoding(decoder, stream);
  std::vector<std::uint8_t> content;
  for (;;) {
    ByteView piece;
    const DecodeStep step = next_piece(decoder, piece);
    if (step == DecodeStep::corrupt) return std::nullopt;
    if (step == DecodeStep::end) break;
    content.insert(content.end(), piece.begin(), piece.end());
  }
  return std::pair{content, to_hex(decoded_digest(decoder))};
}

// The content as Brotli's one-shot decoder gives it, into a buffer of exactly its size.
std::optional<std::vector<std::uint8_t>> oneshot_decode(const std::vector<std::uint8_t>& stream, std::size_t size) {
  std::vector<std::uint8_t> out(size + 1);  // one spare byte: more content than expected shows
  std::size_t out_size = out.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &out_size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS)
    return std::nullopt;
  out.resize(out_size);
  return out;
}

// Sizes around the meta-block header's length fields: MLEN - 1 in 4 nibbles up to 2^16
// bytes, 5 up to 2^20, 6 up to 2^24, and a second meta-block after that. `overhead` is
// the stream's size less the content's at window 24 (a 4-bit stream header), worked out
// by hand from RFC 7932: each block head takes 1 + 2 + 4 * nibbles + 1 bits, the stream
// header shares the first byte, and the empty last meta-block takes one byte.
TEST(StoredStream, DecodesWithTheLaunchersAndBrotlisDecodersAtEveryMetaBlockBoundary) {
  struct Case {
    std::size_t size;
    std::size_t overhead;
  };
  const Case cases[] = {
      {0, 1},      // header, ISLAST, ISLASTEMPTY in one byte
      {1, 3 + 1},  // 4 + 20 bits: 3 bytes
      {std::size_t{1} << 16, 3 + 1},
      {(std::size_t{1} << 16) + 1, 4 + 1},  // 4 + 24 bits: 4 bytes
      {std::size_t{1} << 20, 4 + 1},
      {(std::size_t{1} << 20) + 1, 4 + 1},  // 4 + 28 bits: 4 bytes
      {std::size_t{1} << 24, 4 + 1},
      {(std::size_t{1} << 24) + 1, 4 + 3 + 1},            // a second block of one byte: 20 bits
      {(std::size_t{1} << 25) + 100'000, 4 + 4 + 3 + 1},  // 2^24, 2^24 and 100000 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    const std::vector<std::uint8_t> content = random_bytes(c.size, static_cast<unsigned>(c.size));
    const std::vector<std::uint8_t> stream = stored(content, 24, 1 << 20);
    EXPECT_EQ(stream.size(), c.size + c.overhead);
    EXPECT_EQ(stored_stream_size(c.size, 24), stream.size());
    const auto by_launcher = launcher_decode(stream);
    ASSERT_TRUE(by_launcher.has_value());
    EXPECT_TRUE(by_launcher->first == content);
    EXPECT_EQ(by_launcher->second, md5_hex(content.data(), content.size()));
    const auto by_brotli = oneshot_decode(stream, content.size());
    ASSERT_TRUE(by_brotli.has_value());
    EXPECT_TRUE(*by_brotli == content);
  }
}

// The stream header for every window: an empty stream is exactly what Brotli's own
// encoder writes for empty input at that window, and content decodes at every window.
TEST(StoredStream, EveryWindowHasBrotlisStreamHeader) {
  const std::vector<std::uint8_t> content = random_bytes(5000, 1);
  for (int window = BROTLI_MIN_WINDOW_BITS; window <= BROTLI_MAX_WINDOW_BITS; ++window) {
    SCOPED_TRACE("window " + std::to_string(window));
    BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    ASSERT_NE(encoder, nullptr);
    BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 5);
    BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(window));
    std::size_t available_in = 0;
    const std::uint8_t* next_in = nullptr;
    std::size_t available_out = 0;
    ASSERT_TRUE(BrotliEncoderCompressStream(encoder, BROTLI_OPERATION_FINISH, &available_in, &next_in, &available_out,
                                            nullptr, nullptr));
    std::size_t size = 0;
    const std::uint8_t* bytes = BrotliEncoderTakeOutput(encoder, &size);
    const std::vector<std::uint8_t> brotli_empty(bytes, bytes + size);
    BrotliEncoderDestroyInstance(encoder);
    EXPECT_EQ(stored({}, window, 1), brotli_empty);
    EXPECT_EQ(stored_stream_size(0, window), brotli_empty.size());

    const std::vector<std::uint8_t> stream = stored(content, window, 4096);
    EXPECT_EQ(stored_stream_size(content.size(), window), stream.size());
    const auto by_launcher = launcher_decode(stream);
    ASSERT_TRUE(by_launcher.has_value());
    EXPECT_TRUE(by_launcher->first == content);
    const auto by_brotli = oneshot_decode(stream, content.size());
    ASSERT_TRUE(by_brotli.has_value());
    EXPECT_TRUE(*by_brotli == content);
  }
}

// The stream is a function of the content and the window: the pieces it arrives in do
// not show.
TEST(StoredStream, PiecesOfAnySizeGiveTheSameStream) {
  const std::vector<std::uint8_t> content = random_bytes((std::size_t{1} << 24) + 70'000, 2);
  const std::vector<std::uint8_t> whole = stored(content, 22, content.size());
  for (const std::size_t piece : {std::size_t{4095}, std::size_t{1} << 20, (std::size_t{1} << 24) + 1})
    EXPECT_TRUE(stored(content, 22, piece) == whole) << "pieces of " << piece;
  const std::vector<std::uint8_t> small = random_bytes(70'000, 3);
  EXPECT_TRUE(stored(small, 22, 1) == stored(small, 22, small.size()));
}

// Content longer or shorter than announced is refused, not written as a stream whose
// headers lie.
TEST(StoredStream, ContentOfAnotherSizeThanAnnouncedIsRefused) {
  const std::vector<std::uint8_t> content = random_bytes(100, 4);
  {
    StoredStreamWriter writer(24, 99);
    BlockBytes out;
    EXPECT_FALSE(writer.add(out, content));
    EXPECT_EQ(out.size, 0u);
  }
  {
    StoredStreamWriter writer(24, 100);
    BlockBytes out;
    EXPECT_TRUE(writer.add(out, ByteView(content).first(60)));
    EXPECT_FALSE(writer.add(out, ByteView(content).subspan(30)));
    EXPECT_FALSE(writer.finish(out));
    EXPECT_TRUE(writer.add(out, ByteView(content).subspan(60)));
    EXPECT_TRUE(writer.finish(out));
    EXPECT_TRUE(oneshot_decode(flat(out), 100) == std::optional(content));
  }
}

// The window a stream's header announces, as Brotli's encoder writes it for every window,
// with and without large windows, and for stored streams.
TEST(StreamWindowBits, ReadsTheWindowOfEveryHeaderBrotliWrites) {
  const std::vector<std::uint8_t> content = random_bytes(3000, 2);
  for (const bool large : {false, true}) {
    for (int window = BROTLI_MIN_WINDOW_BITS; window <= (large ? BROTLI_LARGE_MAX_WINDOW_BITS : BROTLI_MAX_WINDOW_BITS);
         ++window) {
      SCOPED_TRACE((large ? "large window " : "window ") + std::to_string(window));
      BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
      ASSERT_NE(encoder, nullptr);
      BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 5);
      BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LARGE_WINDOW, large ? 1 : 0);
      BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(window));
      std::size_t available_in = content.size();
      const std::uint8_t* next_in = content.data();
      std::vector<std::uint8_t> stream;
      while (!BrotliEncoderIsFinished(encoder)) {
        std::size_t available_out = 0;
        ASSERT_TRUE(BrotliEncoderCompressStream(encoder, BROTLI_OPERATION_FINISH, &available_in, &next_in,
                                                &available_out, nullptr, nullptr));
        std::size_t size = 0;
        const std::uint8_t* bytes = BrotliEncoderTakeOutput(encoder, &size);
        stream.insert(stream.end(), bytes, bytes + size);
      }
      BrotliEncoderDestroyInstance(encoder);
      EXPECT_EQ(stream_window_bits(stream), std::optional<int>(window));
      if (!large) {
        EXPECT_EQ(stream_window_bits(stored(content, window, 4096)), std::optional<int>(window));
      }
    }
  }
  // Headers cut short or not valid.
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<int> window;
  } cases[] = {
      {"no bytes", {}, std::nullopt},
      {"WBITS 16 in one bit", {0x00}, 16},
      {"WBITS 17 in seven bits", {0x01}, 17},
      {"WBITS 10", {0x21}, 10},
      {"large window, its WBITS missing", {0x11}, std::nullopt},
      {"large window 30", {0x11, 30}, 30},
      {"large window 10", {0x11, 10}, 10},
      {"large window 9", {0x11, 9}, std::nullopt},
      {"large window 31", {0x11, 31}, std::nullopt},
      {"large window, reserved bit set", {0x91, 20}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stream_window_bits(c.bytes), c.window) << c.what;
}

}  // namespace
}  // namespace korvalin
