#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>

#include "common/md5.h"
#include "package/decode.h"

namespace korvalin {
namespace {

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& content, int quality, int window = 22) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(
      BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, content.size(), content.data(), &size, out.data()));
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(gen());
  return v;
}

// Every piece of one stream, checked on the way: none empty, none larger than a piece.
struct Pieces {
  DecodeStep last = DecodeStep::corrupt;
  std::vector<std::uint8_t> content;
  std::string digest;
};
Pieces decode_all(StreamDecoder& decoder, ByteView stream) {
  Pieces out;
  start_decoding(decoder, stream);
  for (;;) {
    ByteView piece;
    out.last = next_piece(decoder, piece);
    if (out.last != DecodeStep::piece) break;
    EXPECT_FALSE(piece.empty());
    EXPECT_LE(piece.size(), DECODED_PIECE);
    out.content.insert(out.content.end(), piece.begin(), piece.end());
  }
  if (out.last == DecodeStep::end) out.digest = to_hex(decoded_digest(decoder));
  return out;
}

std::vector<std::uint8_t> text_bytes(std::size_t n) {
  std::vector<std::uint8_t> text;
  for (int i = 0; text.size() < n; ++i) {
    const std::string line = "line " + std::to_string(i) + " of a compressible file\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  text.resize(n);
  return text;
}

TEST(StreamDecoder, RoundTripsWithTheDigestAcrossInputPiecesWindowsAndOutputPieces) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> content;
    int quality;
    int window;
  };
  const std::vector<std::uint8_t> text = text_bytes(3'000'000);
  const Case cases[] = {
      {"empty", {}, 11, 22},
      {"one byte", {'x'}, 11, 22},
      {"4095 random bytes", random_bytes(4095, 1), 5, 22},
      {"4096 random bytes", random_bytes(4096, 2), 5, 22},
      {"4097 random bytes", random_bytes(4097, 3), 5, 22},
      {"64 KiB exactly (one output piece)", random_bytes(64 * 1024, 4), 1, 22},
      {"64 KiB and one byte", random_bytes(64 * 1024 + 1, 14), 1, 22},
      {"300 KB random (many input pieces)", random_bytes(300'000, 5), 0, 22},
      {"3 MB text (many output pieces)", text, 9, 22},
      {"3 MB text, 16 MiB window", text, 1, 24},
      {"6 MB random, larger than a 4 MiB window", random_bytes(6'000'000, 12), 1, 22},
      {"3000 random bytes, 1 KiB window", random_bytes(3000, 13), 5, 10},
      {"700 KB text, 64 KiB window (many wraps)", text_bytes(700'000), 9, 16},
  };
  StreamDecoder decoder;
  for (const Case& c : cases) {
    const Pieces got = decode_all(decoder, compress(c.content, c.quality, c.window));
    ASSERT_EQ(got.last, DecodeStep::end) << c.what;
    EXPECT_EQ(got.content, c.content) << c.what;
    EXPECT_EQ(got.digest, md5_hex(c.content.data(), c.content.size())) << c.what;
  }
}

TEST(StreamDecoder, TruncatedOrCorruptStreamsEndCorrupt) {
  const std::vector<std::uint8_t> content = random_bytes(200'000, 6);
  const std::vector<std::uint8_t> stream = compress(content, 0);
  ASSERT_GT(stream.size(), 3 * 4096u);
  StreamDecoder decoder;
  // Cut inside the first piece, at input piece boundaries and one byte short of the end.
  const std::size_t cuts[] = {0, 1, 100, 4095, 4096, 4097, 8192, stream.size() - 1};
  for (const std::size_t cut : cuts)
    EXPECT_EQ(decode_all(decoder, ByteView(stream.data(), cut)).last, DecodeStep::corrupt) << "cut at " << cut;
  // A stream that decodes part of its content and then holds garbage.
  std::vector<std::uint8_t> corrupt = stream;
  for (std::size_t i = corrupt.size() / 2; i < corrupt.size(); ++i) corrupt[i] = 0xFF;
  EXPECT_EQ(decode_all(decoder, corrupt).last, DecodeStep::corrupt);
  const std::vector<std::uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(decode_all(decoder, garbage).last, DecodeStep::corrupt);
  // After a failure the decoder serves the next stream as if new.
  EXPECT_EQ(decode_all(decoder, stream).content, content);
  EXPECT_FALSE(decode_whole(ByteView(stream.data(), stream.size() - 1)).has_value());
}

// An entry is exactly one stream: bytes after its end make it one that does not decode,
// wherever the end falls among the 4096-byte input pieces, and the decoder says how many.
TEST(StreamDecoder, BytesAfterTheEndOfTheStreamMakeItCorrupt) {
  StreamDecoder decoder;
  // Streams of stored random content ending just before, at and just after a boundary of
  // the input pieces, found by trying content sizes.
  std::vector<std::vector<std::uint8_t>> streams = {compress({'h', 'e', 'l', 'l', 'o'}, 11), compress({}, 11)};
  for (const std::size_t length : {4095u, 4096u, 4097u, 8192u}) {
    for (std::size_t n = length - 16;; ++n) {
      ASSERT_LT(n, length) << "no content gives a stream of " << length << " bytes";
      std::vector<std::uint8_t> stream = compress(random_bytes(n, static_cast<unsigned>(n)), 5);
      if (stream.size() != length) continue;
      streams.push_back(std::move(stream));
      break;
    }
  }
  const std::vector<std::vector<std::uint8_t>> tails = {{0x00}, {0xFF, 0x00, 0x13}, std::vector<std::uint8_t>(5000, 0),
                                                       compress({'x'}, 11)};
  for (const std::vector<std::uint8_t>& stream : streams) {
    const Pieces whole = decode_all(decoder, stream);
    ASSERT_EQ(whole.last, DecodeStep::end) << stream.size();
    for (const std::vector<std::uint8_t>& tail : tails) {
      std::vector<std::uint8_t> longer = stream;
      longer.insert(longer.end(), tail.begin(), tail.end());
      const Pieces got = decode_all(decoder, longer);
      EXPECT_EQ(got.last, DecodeStep::corrupt) << stream.size() << " + " << tail.size();
      EXPECT_EQ(decoder.fault, DecodeFault::trailing_bytes) << stream.size() << " + " << tail.size();
      EXPECT_EQ(decoder.trailing, tail.size()) << stream.size() << " + " << tail.size();
      EXPECT_FALSE(decode_whole(longer).has_value()) << stream.size() << " + " << tail.size();
    }
  }
  // The other faults are told apart.
  const std::vector<std::uint8_t> stream = compress(random_bytes(10'000, 20), 5);
  decode_all(decoder, ByteView(stream.data(), stream.size() - 1));
  EXPECT_EQ(decoder.fault, DecodeFault::truncated);
  decode_all(decoder, std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(decoder.fault, DecodeFault::malformed);
  EXPECT_NE(decoder.brotli_error, 0);
  decode_all(decoder, stream);
  EXPECT_EQ(decoder.fault, DecodeFault::none);
}

// One decoder reused for streams of other sizes and windows, its history buffer kept from
// one to the next: each result is exactly its own stream's content.
TEST(StreamDecoder, ReusedDecoderGivesOnlyTheLatestStream) {
  const std::vector<std::uint8_t> large = random_bytes(700'000, 7);
  const std::vector<std::uint8_t> small = random_bytes(1000, 8);
  const std::vector<std::uint8_t> empty;
  const std::vector<std::uint8_t> wide = random_bytes(1'500'000, 9);
  struct Step {
    const std::vector<std::uint8_t>* source;
    int window;
  };
  const Step steps[] = {{&large, 18}, {&small, 22}, {&wide, 18}, {&empty, 22}, {&large, 22}, {&small, 18},
                        {&large, 18}, {&wide, 24}, {&small, 10}};
  StreamDecoder decoder;
  for (const Step& step : steps) {
    const Pieces got = decode_all(decoder, compress(*step.source, 1, step.window));
    ASSERT_EQ(got.last, DecodeStep::end);
    EXPECT_EQ(got.content, *step.source);
  }
  // A stream abandoned half-way is dropped by the next start.
  const std::vector<std::uint8_t> abandoned = compress(wide, 1, 22);
  start_decoding(decoder, abandoned);
  ByteView piece;
  ASSERT_EQ(next_piece(decoder, piece), DecodeStep::piece);
  EXPECT_EQ(decode_all(decoder, compress(small, 1, 22)).content, small);
}

// The content bounds what decode_whole holds.
TEST(StreamDecoder, DecodeWholeStopsAtItsLimit) {
  const std::vector<std::uint8_t> content = text_bytes(300'000);
  const std::vector<std::uint8_t> stream = compress(content, 5);
  EXPECT_FALSE(decode_whole(stream, content.size() - 1).has_value());
  EXPECT_EQ(decode_whole(stream, content.size()), std::optional<std::vector<std::uint8_t>>(content));
}

}  // namespace
}  // namespace korvalin
