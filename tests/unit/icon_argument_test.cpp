/*
 * Checks how the file given to --icon is read: the size in a PNG header, the single icon image
 * made from a square PNG, and the message for a file that is refused. The inputs are built in
 * memory by small helpers, and single bytes are then altered or cut off to reach one error at a
 * time. Accepted images are also followed into the icon group built from them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/pe_icon.h"

namespace korvalin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the high byte first, as PNG stores its integers: 300 becomes 00 00 01 2C. The vector must
// already reach at least to at + 3, since nothing is grown here.
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

// A PNG up to the end of its IHDR chunk (signature, length 13, "IHDR", width, height, bit
// depth 8, colour type 6, three zeros, a CRC of zeros), then `tail` bytes of image data.
Bytes png(std::uint32_t width, std::uint32_t height, std::size_t tail = 10) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Adds the 13 header bytes, the 4 CRC bytes and the tail to the 16 bytes above, so width starts
  // at offset 16 and height at 20. With a tail of 0 the file is 33 bytes, the shortest whose
  // header is complete.
  b.resize(b.size() + 13 + 4 + tail, 0);
  put_be32(b, 16, width);
  put_be32(b, 20, height);
  b[24] = 8;
  b[25] = 6;
  return b;
}

// The first `n` bytes of `b`.
Bytes cut(Bytes b, std::size_t n) {
  // Only shortens as long as n is at most the size of b; a larger n would append zeros instead.
  b.resize(n);
  return b;
}

// A literal becomes a string_view only up to its first zero byte, so the GIF row below passes
// seven bytes and the BMP row four.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Ends the refusals that parse_icon_argument words for a file that is not an icon; the reasons of
// the .ico reader come without it.
constexpr std::string_view kTakes = "; --icon takes a .ico file or a square PNG of at most 256 pixels";

TEST(PngSize, ReadsTheHeader) {
  // Rows that expect an error leave width and height at 0, and these are not compared. The cut at
  // 8 + 8 + 13 + 3 = 32 bytes is one short of a complete header. Setting byte 8 to 0x80 makes the
  // length 0x8000000D, which is 2147483661, so it must be printed unsigned. In "0x16 pixels" the x
  // means "by": width 0, height 16.
  const struct {
    const char* name;
    Bytes bytes;
    std::uint32_t width, height;  // expected when `says` is null
    const char* says;
  } cases[] = {
      {"48 by 48", png(48, 48), 48, 48, nullptr},
      {"wide", png(300, 200), 300, 200, nullptr},
      {"the header and its CRC alone", png(1, 1, 0), 1, 1, nullptr},
      {"largest size", png(0x7FFFFFFF, 1), 0x7FFFFFFF, 1, nullptr},
      {"no signature", text("PNG image"), 0, 0, "it does not start with the PNG signature"},
      {"signature alone", cut(png(16, 16), 8), 0, 0, "it ends inside its header (IHDR)"},
      {"CRC cut off", cut(png(16, 16, 0), 8 + 8 + 13 + 3), 0, 0, "it ends inside its header (IHDR)"},
      {"first chunk not IHDR",
       [] { Bytes b = png(16, 16); b[12] = 'I'; b[13] = 'D'; b[14] = 'A'; b[15] = 'T'; return b; }(), 0, 0,
       "its first chunk is not the header (IHDR)"},
      {"IHDR of 14 bytes", [] { Bytes b = png(16, 16); b[11] = 14; return b; }(), 0, 0,
       "its header (IHDR) has a length of 14, not 13"},
      {"IHDR length past 2^31", [] { Bytes b = png(16, 16); b[8] = 0x80; return b; }(), 0, 0,
       "its header (IHDR) has a length of 2147483661, not 13"},
      {"width 0", png(0, 16), 0, 0, "its header (IHDR) gives a size of 0x16 pixels, which no PNG has"},
      {"height above 2^31 - 1", png(16, 0x80000000), 0, 0,
       "its header (IHDR) gives a size of 16x2147483648 pixels, which no PNG has"},
  };
  for (const auto& c : cases) {
    const Result<PngSize> size = parse_png_size(c.bytes);
    if (!c.says) {
      // ASSERT leaves the test on failure, so the size is not read from a result that holds an
      // error.
      ASSERT_TRUE(size) << c.name << ": " << size.error().text;
      EXPECT_EQ(size->width, c.width) << c.name;
      EXPECT_EQ(size->height, c.height) << c.name;
    } else {
      ASSERT_FALSE(size) << c.name;
      EXPECT_EQ(size.error().text, c.says) << c.name;
    }
  }
}

TEST(IconArgument, ASquarePngIsOneImageOfItsBytes) {
  const struct {
    std::uint32_t side;
    std::uint8_t entry;  // the directory's width and height
  } cases[] = {{1, 1}, {16, 16}, {48, 48}, {255, 255}, {256, 0}};
  for (const auto& c : cases) {
    const Bytes file = png(c.side, c.side);
    const Result<IconFile> icon = parse_icon_argument(file);
    ASSERT_TRUE(icon) << c.side << ": " << icon.error().text;
    ASSERT_EQ(icon->images.size(), 1u);
    const IconImage& image = icon->images[0];
    EXPECT_EQ(image.width, c.entry) << c.side;
    EXPECT_EQ(image.height, c.entry) << c.side;
    EXPECT_EQ(image.planes, 1) << c.side;
    EXPECT_EQ(image.bit_count, 32) << c.side;
    // The image must point into the file's own bytes rather than at a copy, so the file has to
    // outlive the icon.
    EXPECT_EQ(image.data.data(), file.data()) << c.side;
    EXPECT_EQ(image.data.size(), file.size()) << c.side;
    // The group that names it: one 14-byte entry with the PNG's whole size.
    const Bytes group = build_icon_group(*icon, {1});
    // A 6-byte header comes before the entry, so the entry's sides are at offsets 6 and 7 and its
    // data size starts at 6 + 8 = 14, low byte first. These files are 43 bytes long whatever their
    // side, so the two low bytes hold the whole size.
    ASSERT_EQ(group.size(), 6u + 14u);
    EXPECT_EQ(group[6], c.entry);
    EXPECT_EQ(group[7], c.entry);
    EXPECT_EQ(group[14] | group[15] << 8, static_cast<int>(file.size()));
  }
}

// Each refusal says what the file appears to be. A broken PNG header passes on the reason from
// parse_png_size after "a damaged PNG: ", and unknown content is shown by up to its first four
// bytes in hex, so the one-byte file shows just 01.
TEST(IconArgument, SaysWhatAnyOtherFileIs) {
  Bytes ico_of_one = {0, 0, 1, 0, 1, 0};  // a directory of one image with nothing after it
  const struct {
    const char* name;
    Bytes bytes;
    std::string says;
  } cases[] = {
      {"PNG not square", png(64, 32), "a PNG of 64x32 pixels, not square" + std::string(kTakes)},
      {"PNG of 257", png(257, 257), "a PNG of 257x257 pixels, larger than 256" + std::string(kTakes)},
      {"PNG of 1024", png(1024, 1024), "a PNG of 1024x1024 pixels, larger than 256" + std::string(kTakes)},
      {"PNG cut inside IHDR", cut(png(16, 16), 20),
       "a damaged PNG: it ends inside its header (IHDR)" + std::string(kTakes)},
      {"PNG with a wrong chunk length", [] { Bytes b = png(16, 16); b[11] = 0; return b; }(),
       "a damaged PNG: its header (IHDR) has a length of 0, not 13" + std::string(kTakes)},
      {"JPEG", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, "a JPEG image, not an icon" + std::string(kTakes)},
      {"GIF", text("GIF89a\x10\x00\x10\x00"), "a GIF image, not an icon" + std::string(kTakes)},
      {"BMP", text("BM\x36\x04\x00\x00"), "a BMP image, not an icon" + std::string(kTakes)},
      {"PE", text("MZ\x90\x00\x03\x00"), "a Windows executable, not an icon" + std::string(kTakes)},
      {"package", text("korvalinkorvalin"), "a korvalin package, not an icon" + std::string(kTakes)},
      {"text", text("[settings]\r\nname=Acme\tPortable\n"), "text, not an icon" + std::string(kTakes)},
      {"empty", {}, "an empty file, not an icon" + std::string(kTakes)},
      {"unknown", Bytes{0x7F, 'E', 'L', 'F', 2, 1}, "bytes of no kind kvpack knows (starting 7f 45 4c 46), not an icon" + std::string(kTakes)},
      {"one byte", Bytes{0x01}, "bytes of no kind kvpack knows (starting 01), not an icon" + std::string(kTakes)},
      // A file that starts as an icon directory is read as one, with that reader's reasons.
      {"damaged .ico", ico_of_one, "not an icon file: its directory of 1 images runs past the end"},
  };
  for (const auto& c : cases) {
    const Result<IconFile> icon = parse_icon_argument(c.bytes);
    ASSERT_FALSE(icon) << c.name;
    EXPECT_EQ(icon.error().text, c.says) << c.name;
  }
}

}  // namespace
}  // namespace korvalin
