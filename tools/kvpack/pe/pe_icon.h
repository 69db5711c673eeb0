// Icon files (.ico) and an executable's icon resources: the images of a .ico become RT_ICON
// resources and its directory the RT_GROUP_ICON that names them.
//
// Layout (all fields little-endian):
//   ICONDIR          u16 reserved (0), u16 type (1: icon; 2 would be a cursor), u16 count
//   ICONDIRENTRY     count times, 16 bytes: u8 width, u8 height (0 means 256), u8 colour
//                    count, u8 reserved, u16 planes, u16 bits per pixel, u32 image size,
//                    u32 file offset of the image
//   image            a PNG file, or a DIB (BITMAPINFOHEADER, colour table, XOR and AND masks)
// In an executable:
//   RT_ICON          one per image: the image's bytes as they are
//   RT_GROUP_ICON    GRPICONDIR (as ICONDIR), then count GRPICONDIRENTRYs of 14 bytes: the
//                    first 12 bytes of the ICONDIRENTRY, then u16 the image's RT_ICON id
#pragma once

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "package/package.h"
#include "pe/pe_resource.h"

namespace korvalin {

struct IconImage {
  std::uint8_t width = 0;   // 0 means 256
  std::uint8_t height = 0;  // 0 means 256
  std::uint8_t colour_count = 0;
  std::uint8_t reserved = 0;
  std::uint16_t planes = 0;
  std::uint16_t bit_count = 0;
  ByteView data;  // views the .ico's bytes
};

struct IconFile {
  std::vector<IconImage> images;  // in directory order; at least one
};

// Reads a .ico file; the images view `file`, which must outlive the result. Refuses (with
// the reason): a file shorter than its directory, a reserved field that is not 0, a type
// other than 1, no images, an empty image, an image that starts inside the directory or
// ends past the file, and an image that is neither PNG nor a DIB (its header size 40, 108
// or 124), and two images that share bytes (the same or overlapping ranges of the file),
// so that the images together are never larger than the file.
Result<IconFile> parse_ico(ByteView file);

// The pixel size a PNG file's header gives. Layout (big-endian): the 8-byte signature 89
// 'PNG' 0D 0A 1A 0A, then chunks of u32 data length, 4-byte type, data, u32 CRC; the first
// chunk is IHDR, whose 13 bytes of data are u32 width, u32 height, then bit depth, colour
// type, compression, filter and interlace (one byte each).
struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size from `file`'s IHDR. Refuses (with the reason): a file that does not start with
// the signature, one that ends before the IHDR chunk's CRC, a first chunk that is not
// IHDR or whose length is not 13, and a width or height of 0 or above 2^31 - 1. The CRC
// is not checked (the system's decoder checks it when it draws the icon).
Result<PngSize> parse_png_size(ByteView file);

// The icon that `--icon file` gives: a .ico (any file that starts with the icon
// directory's reserved 0, read by parse_ico) or a square PNG of 1 to 256 pixels, which
// becomes one PNG image (width and height 0 for 256, 32 bits per pixel, 1 plane); the
// images view `file`. Error: one phrase that says what the file is (parse_ico's reason for
// a .ico; a PNG's size or its damaged header; a JPEG, GIF or BMP image, a Windows
// executable, a korvalin package, text, an empty file or bytes of no kind known here) and,
// for anything but a .ico, what --icon takes.
Result<IconFile> parse_icon_argument(ByteView file);

// The RT_ICON ids an RT_GROUP_ICON's data names, in its order. Error when the data is
// shorter than its directory or is not an icon group (reserved 0, type 1).
Result<std::vector<std::uint16_t>> icon_group_ids(ByteView group);

// The RT_GROUP_ICON data for `icon` whose image i is RT_ICON `ids[i]`.
std::vector<std::uint8_t> build_icon_group(const IconFile& icon, const std::vector<std::uint16_t>& ids);

// The tree with its first icon group (the one Explorer shows for the file: the first name
// in the system's order) replaced by `icon`: the group under the same name in each of its
// languages, each with its code page (name 1 and U.S. English when the tree had no group),
// one RT_ICON per image in the group's first language with ids that no remaining RT_ICON
// uses (1 upwards), and the RT_ICONs that any language of the old group named removed
// unless another group names them too. `group`
// receives the new group's bytes, and the tree views them and `icon`'s bytes: keep both
// alive as long as the tree. Error: an existing group's data that does not parse, or no
// free RT_ICON ids left.
Result<ResourceTree> with_icon_group(ResourceTree tree, const IconFile& icon, std::vector<std::uint8_t>& group);

}  // namespace korvalin
