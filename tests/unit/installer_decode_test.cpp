#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>

#include "installer/decode.h"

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

std::vector<std::uint8_t> joined(const DecodedContent& c) {
  std::vector<std::uint8_t> all;
  for (const ByteView piece : content_pieces(c)) all.insert(all.end(), piece.begin(), piece.end());
  return all;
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

TEST(DecodeBrotli, RoundTripsAcrossInputPiecesAndOutputBlocks) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> content;
    int quality;
  };
  const std::vector<std::uint8_t> text = text_bytes(3'000'000);
  const Case cases[] = {
      {"empty", {}, 11},
      {"one byte", {'x'}, 11},
      {"4095 random bytes", random_bytes(4095, 1), 5},
      {"4096 random bytes", random_bytes(4096, 2), 5},
      {"4097 random bytes", random_bytes(4097, 3), 5},
      {"64 KiB exactly (one output block)", random_bytes(64 * 1024, 4), 1},
      {"300 KB random (many input pieces)", random_bytes(300'000, 5), 0},
      {"3 MB text (many output blocks)", text, 9},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> stream = compress(c.content, c.quality);
    const std::optional<DecodedContent> decoded = decode_brotli(stream);
    ASSERT_TRUE(decoded.has_value()) << c.what;
    EXPECT_EQ(decoded->size, c.content.size()) << c.what;
    EXPECT_EQ(joined(*decoded), c.content) << c.what;
    for (const ByteView piece : content_pieces(*decoded)) EXPECT_FALSE(piece.empty()) << c.what;
  }
}

// A file that fits in the stream's window stays in the decoder's history buffer (it is in
// memory once); a larger one, which the decoder overwrites as it goes, is copied out before
// anything is overwritten. The window sizes put files on both sides of that line, and the
// history buffer grows while a file is decoded (short meta-blocks at quality 1).
TEST(DecodeBrotli, ContentStaysInPlaceOnlyWhileItFitsTheWindow) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> content;
    int quality;
    int window;
    bool in_place;
  };
  const Case cases[] = {
      {"3 MB text, 16 MiB window, the buffer growing while it fills", text_bytes(3'000'000), 1, 24, true},
      {"3 MB text, 4 MiB window", text_bytes(3'000'000), 5, 22, true},
      {"1000 random bytes, 1 KiB window", random_bytes(1000, 11), 5, 10, true},
      {"6 MB random, 4 MiB window", random_bytes(6'000'000, 12), 1, 22, false},
      {"3000 random bytes, 1 KiB window", random_bytes(3000, 13), 5, 10, false},
      {"700 KB text, 64 KiB window (many wraps)", text_bytes(700'000), 9, 16, false},
      {"4 MiB text, 4 MiB window (ends at the buffer's end)", text_bytes(4u << 20), 5, 22, false},
  };
  for (const Case& c : cases) {
    const std::optional<DecodedContent> decoded = decode_brotli(compress(c.content, c.quality, c.window));
    ASSERT_TRUE(decoded.has_value()) << c.what;
    EXPECT_EQ(joined(*decoded), c.content) << c.what;
    EXPECT_EQ(!decoded->copied, c.in_place) << c.what;
  }
}

TEST(DecodeBrotli, TruncatedOrCorruptStreamsGiveNothing) {
  const std::vector<std::uint8_t> content = random_bytes(20'000, 6);
  const std::vector<std::uint8_t> stream = compress(content, 0);
  ASSERT_GT(stream.size(), 3 * 4096u);
  // Cut inside the first piece, at piece boundaries and one byte short of the end.
  const std::size_t cuts[] = {0, 1, 100, 4095, 4096, 4097, 8192, stream.size() - 1};
  for (const std::size_t cut : cuts) {
    const ByteView head(stream.data(), cut);
    EXPECT_FALSE(decode_brotli(head).has_value()) << "cut at " << cut;
  }
  // A stream that decodes part of its content and then holds garbage.
  std::vector<std::uint8_t> corrupt = stream;
  for (std::size_t i = corrupt.size() / 2; i < corrupt.size(); ++i) corrupt[i] = 0xFF;
  EXPECT_FALSE(decode_brotli(corrupt).has_value());
  const std::vector<std::uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(decode_brotli(garbage).has_value());
}

TEST(DecodeBrotli, BytesAfterTheEndOfTheStreamAreNotRead) {
  const std::vector<std::uint8_t> content = {'h', 'e', 'l', 'l', 'o'};
  std::vector<std::uint8_t> stream = compress(content, 11);
  stream.insert(stream.end(), {0xFF, 0x00, 0x13});
  const std::optional<DecodedContent> decoded = decode_brotli(stream);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(joined(*decoded), content);
}

}  // namespace
}  // namespace korvalin

namespace korvalin {
namespace {

// One content decoded into again and again: each result is exactly its own stream's
// content, whatever larger content the blocks held before.
TEST(DecodeBrotli, ReusedContentHoldsOnlyTheLatestStream) {
  const std::vector<std::uint8_t> large = random_bytes(700'000, 7);
  const std::vector<std::uint8_t> small = random_bytes(1000, 8);
  const std::vector<std::uint8_t> empty;
  DecodedContent content;
  const std::vector<std::uint8_t> wide = random_bytes(1'500'000, 9);
  struct Step {
    const std::vector<std::uint8_t>* source;
    int window;  // 18: the 700 KB and 1.5 MB files are copied out; 22: they stay in place
  };
  const Step steps[] = {{&large, 18}, {&small, 22}, {&wide, 18}, {&empty, 22}, {&large, 22}, {&small, 18},
                        {&large, 18}, {&wide, 22}};
  for (const Step& step : steps) {
    ASSERT_TRUE(decode_brotli_into(compress(*step.source, 1, step.window), content));
    ASSERT_EQ(content.size, step.source->size());
    EXPECT_EQ(joined(content), *step.source);
  }
  EXPECT_FALSE(decode_brotli_into(ByteView(large.data(), 10), content));
}

}  // namespace
}  // namespace korvalin
