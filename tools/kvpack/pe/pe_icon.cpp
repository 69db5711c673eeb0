/*
 * Reads icon input and puts it into a resource tree. parse_icon_argument chooses between a .ico,
 * which parse_ico splits into images, and a square PNG, which it wraps as a single image; both
 * give an IconFile whose images view the input bytes. with_icon_group then drops the old group
 * with the icons only it names, gives each new image a free id, and adds a group listing those
 * ids. Icon files and icon groups share a 6-byte directory header, so one check serves both.
 */
#include "pe/pe_icon.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "common/byte_order.h"
#include "pe/pe_image.h"

namespace korvalin {
namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kFileEntrySize = 16;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Only the signature is compared; parse_png_size looks further into the header.
bool is_png(ByteView image) {
  return image.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), image.begin());
}

// BITMAPINFOHEADER, BITMAPV4HEADER and BITMAPV5HEADER: the sizes a DIB icon image starts with.
bool is_dib(ByteView image) {
  // The header size sits in the first four bytes, so they must exist before it is read. The image
  // must then be at least as long as the header it announces: one of 60 bytes that announces 40
  // passes, one that announces 108 does not.
  if (image.size() < 4) return false;
  const std::uint32_t header = load_le32(image, 0);
  return (header == 40 || header == 108 || header == 124) && image.size() >= header;
}

// Reads the common 6-byte directory header of an icon file and an icon group.
std::optional<std::string> directory_problem(ByteView bytes, std::size_t entry_size, std::uint16_t& count) {
  if (bytes.size() < kDirectorySize) return "it is shorter than an icon directory (6 bytes)";
  if (load_le16(bytes, 0) != 0) return "the directory's reserved field is not 0";
  const std::uint16_t type = load_le16(bytes, 2);
  if (type != kIconType) return "its type is " + std::to_string(type) + ", not 1 (an icon)";
  count = load_le16(bytes, 4);
  // Dividing the bytes that are left gives the number of whole entries that fit. A 40-byte .ico
  // has 34 bytes after its header, room for 2 entries of 16, so a count of 3 is refused. Callers
  // may index entries up to count only after this has passed.
  if ((bytes.size() - kDirectorySize) / entry_size < count)
    return "its directory of " + std::to_string(count) + " images runs past the end";
  return std::nullopt;
}

bool starts_with(ByteView bytes, std::string_view head) {
  // The cast matters where char is signed: '\xFF' would be -1 there and would not equal the byte
  // 255.
  return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin(),
                                                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Text: the first 4 KiB hold no byte below a blank but tab, line feed, form feed and
// carriage return, and no DEL (UTF-8 is taken as text without a closer look).
bool looks_like_text(ByteView bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 4096);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = bytes[i];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F) return false;
  }
  return true;
}

// What a file that is neither a .ico nor a PNG is, as a phrase ("a JPEG image").
std::string kind_of_file(ByteView bytes) {
  if (bytes.empty()) return "an empty file";
  // The signatures are tried before the text test because several consist of printable letters,
  // and a short file starting with "BM" could otherwise be reported as text.
  if (starts_with(bytes, "\xFF\xD8\xFF")) return "a JPEG image";
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "a GIF image";
  if (starts_with(bytes, "BM")) return "a BMP image";
  if (starts_with(bytes, "MZ")) return "a Windows executable";
  if (starts_with(bytes, "korvalin")) return "a korvalin package";
  if (looks_like_text(bytes)) return "text";
  std::string head;
  // Shows up to four leading bytes as two hex digits each with blanks between them, so a file
  // starting 7F 45 4C 46 gives "7f 45 4c 46".
  for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 4); ++i) {
    constexpr char kDigits[] = "0123456789abcdef";
    ((head += i ? " " : "") += kDigits[bytes[i] >> 4]) += kDigits[bytes[i] & 15];
  }
  return "bytes of no kind kvpack knows (starting " + head + ")";
}

bool is_group_icon(const ResourceType& t) { return !t.type.is_name && t.type.id == RT_GROUP_ICON_ID; }
bool is_icon(const ResourceType& t) { return !t.type.is_name && t.type.id == RT_ICON_ID; }

}  // namespace

Result<IconFile> parse_ico(ByteView file) {
  std::uint16_t count = 0;
  if (auto problem = directory_problem(file, kFileEntrySize, count)) return make_error("not an icon file: " + *problem);
  if (count == 0) return make_error("not an icon file: it holds no images");
  // The first byte an image may use. With 2 images it is 6 + 2 * 16 = 38, so an image said to
  // start at 30 is refused.
  const std::size_t directory_end = kDirectorySize + std::size_t{count} * kFileEntrySize;
  IconFile icon;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kDirectorySize + i * kFileEntrySize;
    const std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
    IconImage image;
    image.width = file[at];
    image.height = file[at + 1];
    image.colour_count = file[at + 2];
    image.reserved = file[at + 3];
    image.planes = load_le16(file, at + 4);
    image.bit_count = load_le16(file, at + 6);
    const std::uint32_t size = load_le32(file, at + 8);
    const std::uint32_t offset = load_le32(file, at + 12);
    if (size == 0) return make_error("not an icon file: " + which + " is empty");
    if (offset < directory_end) return make_error("not an icon file: " + which + " starts inside the directory");
    // The offset is tested first so that the subtraction cannot wrap. Comparing the size with what
    // is left also avoids adding two 32-bit values, whose sum could overflow.
    if (offset > file.size() || file.size() - offset < size)
      return make_error("not an icon file: " + which + " runs past the end of the file");
    image.data = file.subspan(offset, size);
    if (!is_png(image.data) && !is_dib(image.data))
      return make_error("not an icon file: " + which + " is neither PNG nor a bitmap");
    icon.images.push_back(image);
  }
  // Images that share bytes would each become a resource of their own: a small file could
  // make an enormous launcher.
  std::vector<std::size_t> order(count);
  // Positions are sorted instead of the images, so the result keeps directory order. Equal start
  // addresses are ordered by position, which makes the reported pair predictable.
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  const auto begin_of = [&](std::size_t i) { return icon.images[i].data.data(); };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return begin_of(a) != begin_of(b) ? begin_of(a) < begin_of(b) : a < b;
  });
  for (std::size_t k = 1; k < order.size(); ++k) {
    const IconImage& before = icon.images[order[k - 1]];
    // Once sorted by start, checking neighbours is enough: if two ranges overlap, some adjacent
    // pair does too. Bytes 38 to 99 followed by an image at 100 pass, while a second image at 90
    // is refused. Images that merely touch are fine.
    if (before.data.data() + before.data.size() <= begin_of(order[k])) continue;
    // Address order need not be directory order, so the lower position is put first: neighbours 2
    // and 0 are reported as images 1 and 3.
    const auto [first, second] = std::minmax(order[k - 1], order[k]);
    return make_error("not an icon file: images " + std::to_string(first + 1) + " and " + std::to_string(second + 1) +
                      " of " + std::to_string(count) + " share bytes");
  }
  return icon;
}

Result<PngSize> parse_png_size(ByteView file) {
  constexpr std::size_t kChunkHead = 8, kIhdrSize = 13, kCrcSize = 4;
  if (!is_png(file)) return make_error("it does not start with the PNG signature");
  const std::size_t at = sizeof kPngSignature;
  // This asks for 8 + 8 + 13 + 4 = 33 bytes, which keeps all the reads below within the file.
  if (file.size() < at + kChunkHead + kIhdrSize + kCrcSize) return make_error("it ends inside its header (IHDR)");
  // A chunk starts with its length, so the type is four bytes further on.
  if (!starts_with(file.subspan(at + 4), "IHDR")) return make_error("its first chunk is not the header (IHDR)");
  if (load_be32(file, at) != kIhdrSize)
    return make_error("its header (IHDR) has a length of " + std::to_string(load_be32(file, at)) + ", not 13");
  // Width and height are the first two fields of the chunk's data, at file offsets 16 and 20.
  PngSize size{load_be32(file, at + kChunkHead), load_be32(file, at + kChunkHead + 4)};
  constexpr std::uint32_t kLargest = 0x7FFFFFFF;
  if (size.width == 0 || size.height == 0 || size.width > kLargest || size.height > kLargest)
    return make_error("its header (IHDR) gives a size of " + std::to_string(size.width) + "x" +
                      std::to_string(size.height) + " pixels, which no PNG has");
  return size;
}

Result<IconFile> parse_icon_argument(ByteView file) {
  constexpr std::string_view kTakes = "; --icon takes a .ico file or a square PNG of at most 256 pixels";
  constexpr std::uint32_t kLargestIcon = 256;
  // Two zero bytes are enough to choose the .ico reader, so a damaged icon file gets parse_ico's
  // precise reason instead of a guess at its kind. No PNG starts this way.
  if (file.size() >= 2 && file[0] == 0 && file[1] == 0) return parse_ico(file);
  if (!is_png(file)) return make_error(kind_of_file(file) + ", not an icon" + std::string(kTakes));
  const Result<PngSize> size = parse_png_size(file);
  if (!size) return make_error("a damaged PNG: " + size.error().text + std::string(kTakes));
  const std::string pixels = std::to_string(size->width) + "x" + std::to_string(size->height) + " pixels";
  if (size->width != size->height) return make_error("a PNG of " + pixels + ", not square" + std::string(kTakes));
  if (size->width > kLargestIcon) return make_error("a PNG of " + pixels + ", larger than 256" + std::string(kTakes));
  IconImage image;
  // The width and height fields are one byte each and cannot hold 256, which is stored as 0; a
  // 48-pixel image stores 48. The checks above have already limited the size to 1 to 256.
  image.width = image.height = static_cast<std::uint8_t>(size->width == kLargestIcon ? 0 : size->width);
  image.planes = 1;
  image.bit_count = 32;
  image.data = file;
  IconFile icon;
  icon.images.push_back(image);
  return icon;
}

Result<std::vector<std::uint16_t>> icon_group_ids(ByteView group) {
  std::uint16_t count = 0;
  if (auto problem = directory_problem(group, kGroupEntrySize, count)) return make_error("malformed icon group: " + *problem);
  std::vector<std::uint16_t> ids;
  // The id follows the 12 bytes an entry has in common with a .ico entry. For the second image
  // that is 6 + 14 + 12 = 32.
  for (std::size_t i = 0; i < count; ++i) ids.push_back(load_le16(group, kDirectorySize + i * kGroupEntrySize + 12));
  return ids;
}

std::vector<std::uint8_t> build_icon_group(const IconFile& icon, const std::vector<std::uint16_t>& ids) {
  // Filling with zeros also sets the reserved field at offset 0, which directory_problem requires
  // to be 0 when the group is read back.
  std::vector<std::uint8_t> out(kDirectorySize + icon.images.size() * kGroupEntrySize, 0);
  store_le16(out, 2, kIconType);
  store_le16(out, 4, static_cast<std::uint16_t>(icon.images.size()));
  for (std::size_t i = 0; i < icon.images.size(); ++i) {
    const IconImage& image = icon.images[i];
    const std::size_t at = kDirectorySize + i * kGroupEntrySize;
    out[at] = image.width;
    out[at + 1] = image.height;
    out[at + 2] = image.colour_count;
    out[at + 3] = image.reserved;
    store_le16(out, at + 4, image.planes);
    store_le16(out, at + 6, image.bit_count);
    store_le32(out, at + 8, static_cast<std::uint32_t>(image.data.size()));
    // The id stands where a .ico has its 4-byte file offset, which is why an entry is 14 bytes and
    // not 16. `ids` must hold at least one id per image, since it is indexed without a check.
    store_le16(out, at + 12, ids[i]);
  }
  return out;
}

Result<ResourceTree> with_icon_group(ResourceTree tree, const IconFile& icon, std::vector<std::uint8_t>& group) {
  // Sorting first makes the front name the first in the system's order, which is the group to
  // replace.
  sort_resource_tree(tree);
  auto groups = std::find_if(tree.types.begin(), tree.types.end(), is_group_icon);
  if (groups == tree.types.end()) {
    tree.types.push_back(ResourceType{resource_id(RT_GROUP_ICON_ID), {}, {}});
    groups = tree.types.end() - 1;
  }

  // The group to replace, and the icons that it alone names.
  ResourceId name = resource_id(1);
  ResourceLanguage english;
  english.language = resource_id(RESOURCE_LANGUAGE_EN_US);
  std::vector<ResourceLanguage> languages = {english};
  ResourceTableInfo table;
  std::set<std::uint32_t> old_ids, kept_ids;
  // After the sort, index 0 is the group being replaced and the others stay. The ids are gathered
  // over all languages, since each language may name different icons. A group that does not parse
  // stops the work, because the icons it needs could not be known.
  for (std::size_t i = 0; i < groups->names.size(); ++i) {
    for (const ResourceLanguage& l : groups->names[i].languages) {
      Result<std::vector<std::uint16_t>> ids = icon_group_ids(l.data);
      if (!ids) return ids.error();
      (i == 0 ? old_ids : kept_ids).insert(ids->begin(), ids->end());
    }
  }
  // The name, table fields and languages are copied out before the erase, which ends the life of
  // what `first` refers to. The replacement group is added under them further down.
  if (!groups->names.empty()) {
    const ResourceName& first = groups->names.front();
    name = first.name;
    table = first.table;
    // Each language keeps a group (a launcher may carry one per language, and the system
    // picks the user's); all of them show the new icon.
    if (!first.languages.empty()) languages = first.languages;
    groups->names.erase(groups->names.begin());
  }

  auto icons = std::find_if(tree.types.begin(), tree.types.end(), is_icon);
  if (icons == tree.types.end()) {
    tree.types.push_back(ResourceType{resource_id(RT_ICON_ID), {}, {}});
    groups = std::find_if(tree.types.begin(), tree.types.end(), is_group_icon);  // push_back moved it
    icons = tree.types.end() - 1;
  }
  // If the old group names 1, 2 and 3 and another group names 3, then 1 and 2 go and 3 stays.
  // Icons with a text name stay as well, since groups refer to icons by number.
  std::erase_if(icons->names, [&](const ResourceName& n) {
    return !n.name.is_name && old_ids.count(n.name.id) != 0 && kept_ids.count(n.name.id) == 0;
  });
  // Collected after the removal, so ids just freed can be used again. With only 3 still taken,
  // three new images get 1, 2 and 4.
  std::set<std::uint32_t> used;
  for (const ResourceName& n : icons->names)
    if (!n.name.is_name) used.insert(n.name.id);

  std::vector<std::uint16_t> ids;
  std::uint32_t next = 1;
  for (const IconImage& image : icon.images) {
    while (next <= 0xFFFF && used.count(next) != 0) ++next;
    // A group entry holds its id in 16 bits, so 65535 is the last one that can be given out.
    if (next > 0xFFFF) return make_error("no free RT_ICON ids left for the icon's images");
    ids.push_back(static_cast<std::uint16_t>(next));
    // One language is enough for an image: the system looks an RT_ICON up by its id and
    // takes any language when the group's is not there.
    ResourceLanguage l;
    l.language = languages.front().language;
    l.data = image.data;
    l.code_page = languages.front().code_page;
    icons->names.push_back(ResourceName{resource_id(next), {}, {l}});
    ++next;
  }

  // The group can be built only once every image has its id. It is assigned before the languages
  // take their views, because the assignment may replace the vector's storage.
  group = build_icon_group(icon, ids);
  for (ResourceLanguage& l : languages) l.data = group;
  groups->names.push_back(ResourceName{name, table, std::move(languages)});
  // New types, icons and the group were appended at the end, so the order has to be restored
  // before the tree is handed back.
  sort_resource_tree(tree);
  return tree;
}

}  // namespace korvalin
