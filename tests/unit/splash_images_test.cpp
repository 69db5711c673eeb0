// The splash's two built-in images, as committed in libs/portable/resources/: their block
// and chunk structure must be what the splash and its description rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace korvalin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// __FILE__ must hold at least three separators, because erase throws when find_last_of finds none.
// The passes cut the file name, then unit, then tests, which leaves the repository root.
std::string resource_path(const char* name) {
  std::string path = __FILE__;  // <root>/tests/unit/splash_images_test.cpp
  for (int i = 0; i < 3; ++i) path.erase(path.find_last_of("/\\"));
  return path + "/libs/portable/resources/" + name;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so both tests
// assert that the bytes are not empty before parsing.
Bytes read_file(const std::string& path) {
  Bytes bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

// ---------------------------------------------------------------- GIF

struct GifFrame {
  // -1 stays when no graphic control extension came before the image, so a missing extension
  // cannot pass for a real value of 0.
  int disposal = -1;
  bool transparent = false;
  int delay = -1;
  int left = -1, top = -1, width = -1, height = -1;
  bool local_table = false;
  int lzw_min_code_size = 0;
};

struct GifInfo {
  std::string signature;
  int width = 0, height = 0;
  int global_table_entries = 0;  // 0 when there is none
  // Empty when no looping extension was found. That differs from a stored 0, which asks for
  // endless looping.
  std::optional<int> loop_count;
  std::vector<GifFrame> frames;
  std::size_t stream_length = 0;  // up to and including the trailer
  // Also true when nothing follows the trailer, so the test compares stream_length with the file
  // size as well.
  bool only_zeros_after = false;
};

// Walks the GIF's blocks; nothing when the structure is broken.
std::optional<GifInfo> parse_gif(const Bytes& b) {
  GifInfo info;
  std::size_t p = 0;
  // Counts from the current p. The u16 reads below have no check of their own, so each one relies
  // on an earlier need call that covers its bytes.
  auto need = [&](std::size_t n) { return p + n <= b.size(); };
  auto u16 = [&](std::size_t at) { return b[at] | (b[at + 1] << 8); };
  // Each sub-block is a length byte followed by that many bytes, and a length of 0 ends the chain.
  // On success p stands just after that 0.
  auto skip_sub_blocks = [&]() -> bool {
    while (true) {
      if (!need(1)) return false;
      const std::size_t n = b[p++];
      if (n == 0) return true;
      if (!need(n)) return false;
      p += n;
    }
  };
  if (!need(13)) return std::nullopt;
  info.signature.assign(b.begin(), b.begin() + 6);
  info.width = u16(6);
  info.height = u16(8);
  const int packed = b[10];
  p = 13;
  if (packed & 0x80) {
    // The low three bits hold an exponent: 7 gives 2 << 7 = 256 entries, or 768 bytes at three
    // bytes per colour.
    info.global_table_entries = 2 << (packed & 7);
    if (!need(3 * static_cast<std::size_t>(info.global_table_entries))) return std::nullopt;
    p += 3 * static_cast<std::size_t>(info.global_table_entries);
  }
  // A graphic control extension precedes the image it applies to, so its values wait here until
  // the image descriptor completes the frame.
  GifFrame pending;
  while (true) {
    if (!need(1)) return std::nullopt;
    const int introducer = b[p++];
    if (introducer == 0x3B) break;
    if (introducer == 0x21) {
      if (!need(2)) return std::nullopt;
      const int label = b[p++];
      if (label == 0xF9) {
        // The six bytes are the size byte, which must be 4, four data bytes and the terminator.
        // Checking them together covers the reads down to the terminator test.
        if (!need(6) || b[p] != 4) return std::nullopt;
        pending.disposal = (b[p + 1] >> 2) & 7;
        pending.transparent = (b[p + 1] & 1) != 0;
        pending.delay = u16(p + 2);
        p += 5;
        if (b[p++] != 0) return std::nullopt;
      } else if (label == 0xFF) {
        if (!need(12) || b[p] != 11) return std::nullopt;
        const std::string app(b.begin() + static_cast<long>(p) + 1, b.begin() + static_cast<long>(p) + 12);
        p += 12;
        // Only peeks at the sub-block: p stays on its length byte, so skip_sub_blocks walks the
        // same bytes and still finds the end of the chain.
        if (app == "NETSCAPE2.0" && need(4) && b[p] == 3 && b[p + 1] == 1) info.loop_count = u16(p + 2);
        if (!skip_sub_blocks()) return std::nullopt;
      } else if (!skip_sub_blocks()) {
        return std::nullopt;
      }
    } else if (introducer == 0x2C) {
      if (!need(10)) return std::nullopt;
      pending.left = u16(p);
      pending.top = u16(p + 2);
      pending.width = u16(p + 4);
      pending.height = u16(p + 6);
      pending.local_table = (b[p + 8] & 0x80) != 0;
      p += 9;
      // p - 1 is the descriptor's last byte, whose low bits give the table size as in the header.
      // The jump itself is unchecked; the need call after it catches a table that runs past the
      // end.
      if (pending.local_table) p += 3 * (2u << (b[p - 1] & 7));
      if (!need(1)) return std::nullopt;
      pending.lzw_min_code_size = b[p++];
      if (!skip_sub_blocks()) return std::nullopt;
      info.frames.push_back(pending);
      // Without this reset, a frame that has no control extension would inherit the delay,
      // disposal and transparency of the frame before it.
      pending = GifFrame{};
    } else {
      return std::nullopt;
    }
  }
  info.stream_length = p;
  info.only_zeros_after = true;
  for (std::size_t i = p; i < b.size(); ++i) info.only_zeros_after &= b[i] == 0;
  return info;
}

TEST(SplashImages, SpinnerIsALoopingGifOf33FullFrames) {
  const Bytes gif = read_file(resource_path("splash-spinner.gif"));
  ASSERT_FALSE(gif.empty()) << resource_path("splash-spinner.gif");
  const std::optional<GifInfo> info = parse_gif(gif);
  ASSERT_TRUE(info.has_value()) << "GIF blocks do not parse";

  EXPECT_EQ(info->signature, "GIF89a");
  EXPECT_EQ(info->width, 200);
  EXPECT_EQ(info->height, 200);
  EXPECT_EQ(info->global_table_entries, 256);
  EXPECT_EQ(info->loop_count, std::optional<int>(0)) << "endless looping extension";
  ASSERT_EQ(info->frames.size(), 33u);
  for (std::size_t i = 0; i < info->frames.size(); ++i) {
    const GifFrame& f = info->frames[i];
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.top, 0);
    EXPECT_EQ(f.width, 200);
    EXPECT_EQ(f.height, 200);
    EXPECT_FALSE(f.local_table);
    EXPECT_TRUE(f.transparent);
    EXPECT_EQ(f.disposal, 2);
    // GIF delays are in hundredths of a second: 32 frames of 3 and one of 4 make 100, so a full
    // turn takes exactly one second.
    EXPECT_EQ(f.delay, i == 16 ? 4 : 3);
    // Eight bits match the 256 entries of the global table, which the frames use since they have
    // no table of their own.
    EXPECT_EQ(f.lzw_min_code_size, 8);
  }
  // The stored bytes are the stream followed by zero padding.
  EXPECT_LT(info->stream_length, gif.size());
  EXPECT_TRUE(info->only_zeros_after);
}

// ---------------------------------------------------------------- PNG

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct PngChunk {
  std::string type;
  Bytes body;
  bool crc_ok = false;
};

// Reads chunks up to the last byte of the file and does not stop at IEND, so trailing bytes either
// break the parse or show up as a further chunk. A wrong CRC is recorded in the chunk and does not
// end the parse.
std::optional<std::vector<PngChunk>> parse_png(const Bytes& b) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 8 || !std::equal(signature, signature + 8, b.begin())) return std::nullopt;
  std::vector<PngChunk> chunks;
  std::size_t p = 8;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
  };
  while (p < b.size()) {
    // Twelve bytes are the length, type and CRC around a body. IHDR with its 13 bytes therefore
    // takes 25 and puts the next chunk at 8 + 25 = 33.
    if (p + 12 > b.size()) return std::nullopt;
    const std::uint32_t n = be32(p);
    if (p + 12 + n > b.size()) return std::nullopt;
    PngChunk c;
    c.type.assign(b.begin() + static_cast<long>(p) + 4, b.begin() + static_cast<long>(p) + 8);
    c.body.assign(b.begin() + static_cast<long>(p) + 8, b.begin() + static_cast<long>(p + 8 + n));
    // The CRC covers the type and the body but not the length field, hence the start at p + 4 and
    // the n + 4 bytes.
    c.crc_ok = crc32(&b[p + 4], n + 4) == be32(p + 8 + n);
    chunks.push_back(std::move(c));
    p += 12 + n;
  }
  return chunks;
}

TEST(SplashImages, CaptionIsAPalettePngWithTransparencyAndSrgb) {
  const Bytes png = read_file(resource_path("splash-caption.png"));
  ASSERT_FALSE(png.empty()) << resource_path("splash-caption.png");
  const auto chunks = parse_png(png);
  ASSERT_TRUE(chunks.has_value()) << "PNG chunks do not parse";

  std::vector<std::string> order;
  for (const PngChunk& c : *chunks) {
    EXPECT_TRUE(c.crc_ok) << c.type;
    // Neighbouring chunks of one type collapse into one entry, so an image split over several IDAT
    // chunks gives the same order as one with a single IDAT.
    if (order.empty() || order.back() != c.type) order.push_back(c.type);
  }
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "IHDR");
  EXPECT_EQ(order.back(), "IEND");
  // Gives order.size() for a type that is absent. The ASSERT_LT checks against n must come first,
  // or a missing IDAT would still count as coming after tRNS.
  auto position = [&](const std::string& type) {
    return std::find(order.begin(), order.end(), type) - order.begin();
  };
  const long n = static_cast<long>(order.size());
  ASSERT_LT(position("sRGB"), n);
  ASSERT_LT(position("PLTE"), n);
  ASSERT_LT(position("tRNS"), n);
  ASSERT_LT(position("IDAT"), n);
  EXPECT_LT(position("sRGB"), position("PLTE"));
  EXPECT_LT(position("PLTE"), position("tRNS"));
  EXPECT_LT(position("tRNS"), position("IDAT"));

  const Bytes& ihdr = chunks->front().body;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ((ihdr[0] << 24) | (ihdr[1] << 16) | (ihdr[2] << 8) | ihdr[3], 96) << "width";
  EXPECT_EQ((ihdr[4] << 24) | (ihdr[5] << 16) | (ihdr[6] << 8) | ihdr[7], 32) << "height";
  EXPECT_EQ(ihdr[8], 8) << "bit depth";
  EXPECT_EQ(ihdr[9], 3) << "colour type: palette";
  EXPECT_EQ(ihdr[12], 0) << "not interlaced";

  // Every palette entry is white; the transparency chunk gives an alpha per entry, with
  // fully transparent and fully opaque among them.
  const PngChunk& plte = (*chunks)[static_cast<std::size_t>(
      std::find_if(chunks->begin(), chunks->end(), [](const PngChunk& c) { return c.type == "PLTE"; }) -
      chunks->begin())];
  // The lookups for PLTE and tRNS can index without testing for end, since the assertions above
  // have shown that both types are present.
  const PngChunk& trns = (*chunks)[static_cast<std::size_t>(
      std::find_if(chunks->begin(), chunks->end(), [](const PngChunk& c) { return c.type == "tRNS"; }) -
      chunks->begin())];
  ASSERT_EQ(plte.body.size() % 3, 0u);
  ASSERT_GT(plte.body.size(), 0u);
  for (std::uint8_t v : plte.body) EXPECT_EQ(v, 0xFF);
  // tRNS may be shorter than the palette; PNG treats the entries it leaves out as opaque.
  EXPECT_LE(trns.body.size(), plte.body.size() / 3);
  EXPECT_NE(std::find(trns.body.begin(), trns.body.end(), 0), trns.body.end());
  EXPECT_NE(std::find(trns.body.begin(), trns.body.end(), 255), trns.body.end());
}

}  // namespace
}  // namespace korvalin
