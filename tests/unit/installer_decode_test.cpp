#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>

#include "installer/decode.h"

namespace korvalin {
namespace {

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& content, int quality) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, 22, BROTLI_MODE_GENERIC, content.size(), content.data(), &size, out.data()));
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
  for (const auto& block : c.blocks) all.insert(all.end(), block.begin(), block.end());
  return all;
}

TEST(DecodeBrotli, RoundTripsAcrossInputPiecesAndOutputBlocks) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> content;
    int quality;
  };
  std::vector<std::uint8_t> text;
  for (int i = 0; text.size() < 3'000'000; ++i) {
    const std::string line = "line " + std::to_string(i) + " of a compressible file\n";
    text.insert(text.end(), line.begin(), line.end());
  }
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
    for (const auto& block : decoded->blocks) EXPECT_FALSE(block.empty()) << c.what;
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
  for (const std::vector<std::uint8_t>* source : {&large, &small, &empty, &large, &small}) {
    ASSERT_TRUE(decode_brotli_into(compress(*source, 1), content));
    ASSERT_EQ(content.size, source->size());
    std::vector<std::uint8_t> head;
    for (const auto& block : content.blocks) head.insert(head.end(), block.begin(), block.end());
    head.resize(static_cast<std::size_t>(content.size));
    EXPECT_EQ(head, *source);
  }
  EXPECT_FALSE(decode_brotli_into(ByteView(large.data(), 10), content));
}

}  // namespace
}  // namespace korvalin
