/*
 * Exercises the path of an icon from .ico bytes into a resource tree: parse_ico splits a file into
 * images, build_icon_group writes the group that names them by id, and with_icon_group returns a
 * tree with a group and its images swapped in. make_ico and its helpers write the input by hand,
 * and type_of, icon_ids and icon_data read the result back. The trees hold views of bytes owned by
 * a test's `storage` vector or by constants, so those owners must outlive them. launcher_tree has
 * to fill `storage` before add_icon_group runs, because the latter takes the first entry as the
 * old image data.
 */
#include "pe/pe_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "pe_test_image.h"

namespace korvalin {
namespace {

using namespace testing_pe;
using Bytes = std::vector<std::uint8_t>;

// An image's bytes: a PNG signature or a 40-byte BITMAPINFOHEADER, then `fill` bytes of `tag`.
Bytes png(std::uint8_t tag, std::size_t fill = 24) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  b.insert(b.end(), fill, tag);
  return b;
}
// Of the header, just the leading size field is filled in; width, height and the rest stay 0, so a
// test cannot rely on them. With the default `fill` a DIB is 80 bytes and a PNG is 32, the lengths
// behind the offsets in the tests below.
Bytes dib(std::uint8_t tag, std::size_t fill = 40) {
  Bytes b(40, 0);
  put32(b, 0, 40);
  b.insert(b.end(), fill, tag);
  return b;
}

struct TestIcon {
  std::uint8_t size;  // width and height; 0 means 256
  std::uint16_t bits;
  Bytes data;
};

// A .ico written by hand: the directory, then the images in order.
Bytes make_ico(const std::vector<TestIcon>& images) {
  // The whole directory is reserved up front so that b.size() is already the offset of the first
  // image: 6 + 16 * 2 = 38 for two images.
  Bytes b(6 + 16 * images.size(), 0);
  put16(b, 2, 1);
  put16(b, 4, static_cast<std::uint32_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::size_t at = 6 + 16 * i;
    // One byte serves as both width and height, so these icons are square.
    b[at] = b[at + 1] = images[i].size;
    put16(b, at + 4, 1);
    put16(b, at + 6, images[i].bits);
    put32(b, at + 8, static_cast<std::uint32_t>(images[i].data.size()));
    // The offset is the file's length so far, so it must be stored before the image is appended.
    // With an 80-byte image first of two, the entries get 38 and then 118.
    put32(b, at + 12, static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), images[i].data.begin(), images[i].data.end());
  }
  return b;
}

// Images of the given sizes (0: 256), DIBs below 64 pixels and PNG from there, as
// scripts/make-icons makes them.
std::vector<TestIcon> sizes(std::initializer_list<std::uint8_t> list, std::uint8_t tag) {
  std::vector<TestIcon> out;
  for (std::uint8_t s : list) {
    // The cast wraps at 256, which keeps values distinct as long as the sizes in one list differ:
    // tag 0x10 gives 0x10 for size 0 and 0x90 for size 128. A test can then tell from the bytes
    // which image landed under which id.
    const auto fill = static_cast<std::uint8_t>(tag + s);  // each image's bytes differ
    out.push_back({s, 32, s == 0 || s >= 64 ? png(fill) : dib(fill)});
  }
  return out;
}

TEST(ParseIco, ReadsEveryImage) {
  // The images differ in form, length and bit count, so a field read from a neighbouring entry
  // would show. A size of 0 is expected back as 0, not as 256.
  const std::vector<TestIcon> images = {{16, 32, dib(1)}, {48, 8, dib(2, 7)}, {0, 32, png(3)}};
  const Bytes file = make_ico(images);
  const Result<IconFile> icon = parse_ico(file);
  ASSERT_TRUE(icon) << icon.error().text;
  ASSERT_EQ(icon->images.size(), 3u);
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = icon->images[i];
    EXPECT_EQ(image.width, images[i].size) << i;
    EXPECT_EQ(image.height, images[i].size) << i;
    EXPECT_EQ(image.planes, 1) << i;
    EXPECT_EQ(image.bit_count, images[i].bits) << i;
    // Passing both ends of both ranges makes std::equal compare the lengths too, so a cut or
    // overlong image fails.
    EXPECT_TRUE(std::equal(image.data.begin(), image.data.end(), images[i].data.begin(), images[i].data.end())) << i;
  }
}

TEST(ParseIco, RefusesBadFiles) {
  // The base file is 150 bytes: a directory of 38, the DIB at 38 to 118 and the PNG at 118 to 150.
  // Image 1's size and offset fields are at 14 and 18, image 2's at 30 and 34.
  const Bytes good = make_ico({{16, 32, dib(1)}, {32, 32, png(2)}});
  // These two lambdas return a changed copy and leave `good` intact, so each case carries a single
  // altered field.
  const auto with16 = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    put16(b, at, v);
    return b;
  };
  const auto with32 = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    put32(b, at, v);
    return b;
  };
  // Two of the cases depend on their numbers. A size of 0xFFFFFFF0 at offset 38 ends at 22 when
  // added in 32 bits, which would look in range, so the sum must not wrap. Offset 42 puts image 2
  // on zero bytes inside image 1's header: it also overlaps image 1, yet the expected text is
  // about its form, so that check has to be reported before the one for shared bytes.
  const struct {
    const char* name;
    Bytes bytes;
    const char* says;
  } cases[] = {
      {"empty", {}, "shorter than an icon directory"},
      {"truncated directory header", Bytes(good.begin(), good.begin() + 5), "shorter than an icon directory"},
      {"truncated directory", Bytes(good.begin(), good.begin() + 6 + 16 + 8), "directory of 2 images runs past the end"},
      {"truncated image", Bytes(good.begin(), good.end() - 1), "image 2 of 2 runs past the end of the file"},
      {"reserved not 0", with16(0, 1), "reserved field is not 0"},
      {"a cursor", with16(2, 2), "type is 2, not 1"},
      {"a bitmap", with16(2, 0), "type is 0, not 1"},
      {"zero images", with16(4, 0), "holds no images"},
      {"an empty image", with32(6 + 8, 0), "image 1 of 2 is empty"},
      {"an image inside the directory", with32(6 + 16 + 12, 10), "image 2 of 2 starts inside the directory"},
      {"an image past the end", with32(6 + 12, 5000), "image 1 of 2 runs past the end of the file"},
      {"offset and size overflow 32 bits", with32(6 + 8, 0xFFFFFFF0), "image 1 of 2 runs past the end of the file"},
      {"an image that is neither PNG nor DIB", with32(6 + 16 + 12, 6 + 32 + 4), "image 2 of 2 is neither PNG nor a bitmap"},
  };
  for (const auto& c : cases) {
    const Result<IconFile> icon = parse_ico(c.bytes);
    ASSERT_FALSE(icon) << c.name;
    // The detail may stand anywhere in the message, while the rfind at position 0 below demands
    // the common prefix at its very start.
    EXPECT_NE(icon.error().text.find(c.says), std::string::npos) << c.name << ": " << icon.error().text;
    EXPECT_EQ(icon.error().text.rfind("not an icon file: ", 0), 0u) << c.name << ": " << icon.error().text;
  }
}

// Two directory entries that name the same bytes, or ranges that overlap, would each become
// a resource of their own (a small file, an enormous launcher): refused, naming both, in
// whatever order the directory lists them. Images side by side, in any order, are not.
TEST(ParseIco, RefusesImagesThatShareBytes) {
  // The directory takes 54 bytes, so the images lie at 54 to 134, 134 to 214 and 214 to 246, with
  // no gap between them.
  const Bytes good = make_ico({{16, 32, dib(1)}, {32, 32, dib(2)}, {0, 32, png(3)}});
  // Gives the size first and the offset second, the order in which the directory stores them and
  // in which `with` takes them.
  const auto entry = [&](std::size_t i) { return std::pair{get32(good, 6 + 16 * i + 8), get32(good, 6 + 16 * i + 12)}; };
  // `good` with image i at `size` bytes from `offset`.
  const auto with = [&](std::initializer_list<std::tuple<std::size_t, std::uint32_t, std::uint32_t>> changes) {
    Bytes b = good;
    // Just the size and offset fields are rewritten; the image bytes stay where they are. An entry
    // can so be pointed at another image's bytes without changing the file's length.
    for (const auto& [i, size, offset] : changes) {
      put32(b, 6 + 16 * i + 8, size);
      put32(b, 6 + 16 * i + 12, offset);
    }
    return b;
  };
  const auto [size1, offset1] = entry(0);
  const auto [size2, offset2] = entry(1);
  const auto [size3, offset3] = entry(2);
  // The numbers in the messages are directory positions counted from 1, lower one first, whatever
  // the order of the offsets. Reaching one byte too far means 54 to 135 against a start of 134,
  // the smallest possible overlap. Image 2 with size1 + size2 spans 54 to 214 and holds all of
  // image 1; with size2 + size3 it spans 134 to 246 and holds image 3.
  const struct {
    const char* name;
    Bytes bytes;
    const char* says;  // nothing: accepted
  } cases[] = {
      {"side by side", good, nullptr},
      {"side by side, listed in another order", with({{0, size3, offset3}, {2, size1, offset1}}), nullptr},
      {"two entries of one image", with({{2, size1, offset1}}), "images 1 and 3 of 3 share bytes"},
      {"one image listed last and first", with({{0, size3, offset3}}), "images 1 and 3 of 3 share bytes"},
      {"an image reaching one byte into the next", with({{0, size1 + 1, offset1}}), "images 1 and 2 of 3 share bytes"},
      {"an image inside another", with({{1, size1 + size2, offset1}}), "images 1 and 2 of 3 share bytes"},
      {"the last image inside the one before", with({{1, size2 + size3, offset2}}), "images 2 and 3 of 3 share bytes"},
  };
  for (const auto& c : cases) {
    const Result<IconFile> icon = parse_ico(c.bytes);
    if (c.says == nullptr) {
      EXPECT_TRUE(icon) << c.name << ": " << icon.error().text;
      continue;
    }
    ASSERT_FALSE(icon) << c.name;
    // Here the whole text is compared, unlike in RefusesBadFiles, so a message that names the
    // wrong pair cannot pass.
    EXPECT_EQ(icon.error().text, std::string("not an icon file: ") + c.says) << c.name;
  }
}

TEST(IconGroup, LayoutIsFourteenBytesPerImageWithTheId) {
  const Bytes file = make_ico({{16, 32, dib(1)}, {0, 32, png(2, 100)}});
  const Result<IconFile> icon = parse_ico(file);
  ASSERT_TRUE(icon);
  // 300 does not fit in one byte, so the expected bytes 0x2C, 0x01 prove a 16-bit little-endian
  // id. The length 108 is the PNG's 8 signature bytes plus 100 of fill.
  const Bytes group = build_icon_group(*icon, {7, 300});
  const Bytes expected = {
      0, 0, 1, 0, 2, 0,                                   // reserved, type 1, 2 images
      16, 16, 0, 0, 1, 0, 32, 0, 80, 0, 0, 0, 7, 0,       // 16 px, 1 plane, 32 bits, 80 bytes, id 7
      0, 0, 0, 0, 1, 0, 32, 0, 108, 0, 0, 0, 0x2C, 0x01,  // 256 px, 108 bytes, id 300
  };
  EXPECT_EQ(group, expected);
  // Reading the ids back from the group just built shows that writer and reader agree on the
  // layout.
  const Result<std::vector<std::uint16_t>> ids = icon_group_ids(group);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::uint16_t>{7, 300}));
  // Two refusals: a group one byte short of its 6 + 14 * 2 = 34, and a header whose type is 2
  // instead of 1.
  EXPECT_FALSE(icon_group_ids(Bytes(group.begin(), group.end() - 1)));
  EXPECT_FALSE(icon_group_ids(Bytes{0, 0, 2, 0, 0, 0}));
}

// A tree like a launcher's: the icon group 1 naming RT_ICON 1..n, a manifest and a version.
struct LauncherTree {
  std::vector<Bytes> storage;
  ResourceTree tree;
};

// The result refers to the caller's bytes, so `data` must live as long as the tree that receives
// the leaf; do not pass a temporary.
ResourceLanguage leaf(std::uint32_t language, const Bytes& data, std::uint32_t code_page = 0) {
  ResourceLanguage l;
  l.language = resource_id(language);
  l.data = data;
  l.code_page = code_page;
  return l;
}

const Bytes kManifest = {'<', 'm', '/', '>'};
const Bytes kVersion = {1, 2, 3, 4};

// Old icon images hold bytes of 0xEE so they cannot be mistaken for new ones.
void add_icon_group(ResourceTree& tree, std::vector<Bytes>& storage, const ResourceId& name, std::uint32_t language,
                    const std::vector<std::uint16_t>& ids) {
  // Type, count and ids are the fields filled in; sizes and bit counts stay 0. The old groups
  // therefore serve to say which icons they name, not to describe them.
  Bytes group(6 + 14 * ids.size(), 0);
  put16(group, 2, 1);
  put16(group, 4, static_cast<std::uint32_t>(ids.size()));
  for (std::size_t i = 0; i < ids.size(); ++i) put16(group, 6 + 14 * i + 12, ids[i]);
  // The local `group` ends with this function, so the tree is given the copy in `storage` instead.
  storage.push_back(group);
  auto groups = std::find_if(tree.types.begin(), tree.types.end(),
                             [](const ResourceType& t) { return t.type == resource_id(RT_GROUP_ICON_ID); });
  if (groups == tree.types.end()) {
    // Appending to tree.types can invalidate iterators, so `groups` is set again here. It is also
    // used for the last time before the RT_ICON type may be appended below.
    tree.types.push_back({resource_id(RT_GROUP_ICON_ID), {}, {}});
    groups = tree.types.end() - 1;
  }
  // A new name is added even if the group already has one with this id;
  // KeepsEveryLanguageOfTheGroup merges such duplicates itself.
  groups->names.push_back({name, {}, {leaf(language, storage.back(), 1252)}});
  auto icons = std::find_if(tree.types.begin(), tree.types.end(),
                            [](const ResourceType& t) { return t.type == resource_id(RT_ICON_ID); });
  if (icons == tree.types.end()) {
    tree.types.push_back({resource_id(RT_ICON_ID), {}, {}});
    icons = tree.types.end() - 1;
  }
  for (std::uint16_t id : ids) {
    // An icon that several groups name is stored once, under the language of the group that came
    // first. Without this check, groups {1, 2, 3} and {3, 4} would produce icon 3 twice.
    const bool exists = std::any_of(icons->names.begin(), icons->names.end(),
                                    [&](const ResourceName& n) { return n.name == resource_id(id); });
    if (!exists) icons->names.push_back({resource_id(id), {}, {leaf(language, storage.front(), 1252)}});
  }
}

ResourceTree launcher_tree(std::vector<Bytes>& storage, std::size_t old_images) {
  storage.reserve(16);  // the tree views these: no reallocation
  // Has to be the first entry of an empty `storage`, since add_icon_group uses storage.front() for
  // each old icon. When a test calls this again with the same `storage`, the front is still the
  // earlier 0xEE block, which holds the same bytes.
  storage.push_back(Bytes(64, 0xEE));
  ResourceTree tree;
  tree.types.push_back({resource_id(RT_MANIFEST_ID), {}, {{resource_id(1), {}, {leaf(1033, kManifest)}}}});
  tree.types.push_back({resource_id(RT_VERSION_ID), {}, {{resource_id(1), {}, {leaf(1033, kVersion)}}}});
  std::vector<std::uint16_t> ids;
  for (std::size_t i = 1; i <= old_images; ++i) ids.push_back(static_cast<std::uint16_t>(i));
  add_icon_group(tree, storage, resource_id(1), 1033, ids);
  return tree;
}

// The pointer leads into `tree`, so it holds only while the tree lives and its types are not added
// to or removed. Null means that the type is absent.
const ResourceType* type_of(const ResourceTree& tree, std::uint32_t id) {
  for (const ResourceType& t : tree.types)
    if (t.type == resource_id(id)) return &t;
  return nullptr;
}

// Gives an empty set when the tree has no RT_ICON type, so a test can compare the result without
// checking first.
std::set<std::uint32_t> icon_ids(const ResourceTree& tree) {
  std::set<std::uint32_t> out;
  if (const ResourceType* icons = type_of(tree, RT_ICON_ID))
    for (const ResourceName& n : icons->names) out.insert(n.name.id);
  return out;
}

// The tree must have an RT_ICON type, as the pointer is used unchecked. An id that is absent gives
// an empty view, which `same` then finds unequal to any image with bytes.
ByteView icon_data(const ResourceTree& tree, std::uint32_t id) {
  for (const ResourceName& n : type_of(tree, RT_ICON_ID)->names)
    if (n.name == resource_id(id)) return n.languages.at(0).data;
  return {};
}

bool same(ByteView a, const Bytes& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

TEST(WithIconGroup, ReplacesTheGroupAndAllItsImages) {
  // The counts go from 3 to 7, 7 to 2, 2 to 2 and 7 to 1. Shrinking is where old images could be
  // left behind, and growing is where ids beyond the old range are needed.
  const struct {
    const char* name;
    std::size_t old_images;
    std::vector<TestIcon> images;
  } cases[] = {
      {"more images than before", 3, sizes({16, 24, 32, 48, 64, 128, 0}, 0x10)},
      {"fewer images than before", 7, sizes({32, 0}, 0x20)},
      {"as many as before", 2, sizes({16, 32}, 0x30)},
      {"one image", 7, sizes({48}, 0x40)},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> storage;
    const ResourceTree before = launcher_tree(storage, c.old_images);
    const Bytes file = make_ico(c.images);
    const Result<IconFile> icon = parse_ico(file);
    ASSERT_TRUE(icon) << c.name;
    Bytes group;
    const Result<ResourceTree> after = with_icon_group(before, *icon, group);
    ASSERT_TRUE(after) << c.name << ": " << after.error().text;

    std::set<std::uint32_t> expected_ids;
    for (std::uint32_t i = 1; i <= c.images.size(); ++i) expected_ids.insert(i);
    // Comparing the whole set catches both a missing new id and a leftover: going from 7 images to
    // 2 must leave {1, 2}, not 1 to 7.
    EXPECT_EQ(icon_ids(*after), expected_ids) << c.name << ": ids 1..n, no old image left";
    for (std::uint32_t i = 1; i <= c.images.size(); ++i) {
      EXPECT_TRUE(same(icon_data(*after, i), c.images[i - 1].data)) << c.name << ": image " << i;
      // Indexing by i - 1 relies on the icons standing in ascending order of id, with no gaps.
      const ResourceLanguage& l = type_of(*after, RT_ICON_ID)->names[i - 1].languages.at(0);
      EXPECT_EQ(l.language, resource_id(1033)) << c.name << ": the group's language";
      EXPECT_EQ(l.code_page, 1252u) << c.name << ": the group's code page";
    }
    const ResourceType* groups = type_of(*after, RT_GROUP_ICON_ID);
    ASSERT_EQ(groups->names.size(), 1u) << c.name;
    EXPECT_EQ(groups->names[0].name, resource_id(1)) << c.name << ": the group keeps its id";
    ASSERT_EQ(groups->names[0].languages.size(), 1u) << c.name;
    EXPECT_EQ(groups->names[0].languages[0].language, resource_id(1033)) << c.name;
    // A set iterates in ascending order, so this is 1 to n in the order of the images, as
    // build_icon_group needs to pair each image with its id.
    std::vector<std::uint16_t> ids(expected_ids.begin(), expected_ids.end());
    EXPECT_TRUE(same(groups->names[0].languages[0].data, build_icon_group(*icon, ids))) << c.name;
    EXPECT_EQ(*type_of(*after, RT_MANIFEST_ID), *type_of(before, RT_MANIFEST_ID)) << c.name;
    EXPECT_EQ(*type_of(*after, RT_VERSION_ID), *type_of(before, RT_VERSION_ID)) << c.name;
    // Both icon types existed before, so they must be reused: four types in, four types out.
    EXPECT_EQ(after->types.size(), before.types.size()) << c.name;
  }
}

TEST(WithIconGroup, KeepsWhatOtherGroupsNameAndSkipsUsedIds) {
  std::vector<Bytes> storage;
  ResourceTree tree = launcher_tree(storage, 3);  // group 1: icons 1, 2, 3
  add_icon_group(tree, storage, resource_id(5), 1033, {3, 4});  // group 5 shares icon 3
  // Added last but expected at index 0 of the result, which shows that the choice of group does
  // not follow the order of insertion.
  add_icon_group(tree, storage, resource_name(u"APP"), 1031, {9});  // a named group comes first
  const Bytes file = make_ico(sizes({16, 32, 48}, 0x50));
  const Result<IconFile> icon = parse_ico(file);
  ASSERT_TRUE(icon);
  Bytes group;
  const Result<ResourceTree> after = with_icon_group(tree, *icon, group);
  ASSERT_TRUE(after) << after.error().text;
  // The first group in the system's order is "APP" (names before ids): it is the one
  // replaced, in its language; its icon 9 goes, every other stays.
  const ResourceType* groups = type_of(*after, RT_GROUP_ICON_ID);
  ASSERT_EQ(groups->names.size(), 3u);
  EXPECT_EQ(groups->names[0].name, resource_name(u"APP"));
  EXPECT_EQ(groups->names[0].languages.at(0).language, resource_id(1031));
  EXPECT_EQ(groups->names[1].name, resource_id(1));
  EXPECT_EQ(groups->names[2].name, resource_id(5));
  // The new images take the free ids 5, 6, 7 (1 to 4 are still named by groups 1 and 5).
  EXPECT_EQ(icon_ids(*after), (std::set<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  const Result<std::vector<std::uint16_t>> ids = icon_group_ids(groups->names[0].languages.at(0).data);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::uint16_t>{5, 6, 7}));
  // Id 6 is the second of 5, 6, 7 and so must hold images[1]. The range is copied because `same`
  // takes a Bytes on its right.
  EXPECT_TRUE(same(icon_data(*after, 6), Bytes(icon->images[1].data.begin(), icon->images[1].data.end())));

  // Replacing group 1 while group 5 still names icon 3: icons 1 and 2 go, 3 stays, and the
  // new images take the free ids 1, 2 and 5.
  ResourceTree plain = launcher_tree(storage, 3);
  add_icon_group(plain, storage, resource_id(5), 1033, {3, 4});
  const Result<ResourceTree> replaced = with_icon_group(plain, *icon, group);
  ASSERT_TRUE(replaced) << replaced.error().text;
  // The set is the union of the kept icons {3, 4} and the new {1, 2, 5}. Ids alone cannot tell old
  // from new here, hence the checks of the bytes below.
  EXPECT_EQ(icon_ids(*replaced), (std::set<std::uint32_t>{1, 2, 3, 4, 5}));
  const Result<std::vector<std::uint16_t>> new_ids =
      icon_group_ids(type_of(*replaced, RT_GROUP_ICON_ID)->names.at(0).languages.at(0).data);
  ASSERT_TRUE(new_ids);
  EXPECT_EQ(*new_ids, (std::vector<std::uint16_t>{1, 2, 5}));
  EXPECT_TRUE(same(icon_data(*replaced, 3), Bytes(64, 0xEE))) << "group 5's image is kept as it was";
  EXPECT_TRUE(same(icon_data(*replaced, 5), Bytes(icon->images[2].data.begin(), icon->images[2].data.end())));
}

// A group in several languages (each naming images of its own): every language keeps a
// group, with its code page, all naming the new images; the images of every language go.
TEST(WithIconGroup, KeepsEveryLanguageOfTheGroup) {
  std::vector<Bytes> storage;
  ResourceTree tree = launcher_tree(storage, 2);  // group 1 in U.S. English: icons 1, 2
  add_icon_group(tree, storage, resource_id(1), 1031, {3, 4});  // and in German: icons 3, 4
  add_icon_group(tree, storage, resource_id(1), 0, {5});        // and language-neutral: icon 5
  for (ResourceType& t : tree.types) {  // the three languages under one name, as a resource compiler writes them
    if (t.type != resource_id(RT_GROUP_ICON_ID)) continue;
    // names[0] holds 1033, names[1] holds 1031 and names[2] holds 0. The copies get code pages
    // 1251 and 1252, so the German group differs from the others and a result that spread one code
    // page over all languages would fail.
    for (std::size_t i = 1; i < t.names.size(); ++i) {
      t.names[0].languages.push_back(t.names[i].languages.at(0));
      t.names[0].languages.back().code_page = static_cast<std::uint32_t>(1250 + i);
    }
    // The extra names go only after their languages have been copied into names[0].
    t.names.resize(1);
  }
  sort_resource_tree(tree);
  const Bytes file = make_ico(sizes({16, 32, 0}, 0x90));
  const Result<IconFile> icon = parse_ico(file);
  ASSERT_TRUE(icon);
  Bytes group;
  const Result<ResourceTree> after = with_icon_group(tree, *icon, group);
  ASSERT_TRUE(after) << after.error().text;
  const ResourceType* groups = type_of(*after, RT_GROUP_ICON_ID);
  ASSERT_EQ(groups->names.size(), 1u);
  EXPECT_EQ(groups->names[0].name, resource_id(1));
  const std::vector<ResourceLanguage>& languages = groups->names[0].languages;
  ASSERT_EQ(languages.size(), 3u);
  // Listed by ascending language, whereas the merge above left them as 1033, 1031, 0.
  const std::pair<std::uint32_t, std::uint32_t> expected[] = {{0, 1252}, {1031, 1251}, {1033, 1252}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(languages[i].language, resource_id(expected[i].first)) << i;
    EXPECT_EQ(languages[i].code_page, expected[i].second) << i;
    EXPECT_TRUE(same(languages[i].data, build_icon_group(*icon, {1, 2, 3}))) << i;
  }
  // The old images of all three languages are gone; the new ones take ids 1 to 3.
  EXPECT_EQ(icon_ids(*after), (std::set<std::uint32_t>{1, 2, 3}));
  for (std::uint32_t id = 1; id <= 3; ++id)
    EXPECT_TRUE(same(icon_data(*after, id), Bytes(icon->images[id - 1].data.begin(), icon->images[id - 1].data.end())))
        << id;
}

TEST(WithIconGroup, AddsAGroupWhereThereIsNone) {
  std::vector<Bytes> storage;
  ResourceTree tree;
  // With a manifest alone there is no group to take a name or language from, so the checks below
  // pin the defaults: id 1 and RESOURCE_LANGUAGE_EN_US. Both icon types are created, which makes
  // three with the manifest.
  tree.types.push_back({resource_id(RT_MANIFEST_ID), {}, {{resource_id(1), {}, {leaf(1033, kManifest)}}}});
  const Bytes file = make_ico(sizes({16, 0}, 0x60));
  const Result<IconFile> icon = parse_ico(file);
  ASSERT_TRUE(icon);
  Bytes group;
  const Result<ResourceTree> after = with_icon_group(tree, *icon, group);
  ASSERT_TRUE(after) << after.error().text;
  const ResourceType* groups = type_of(*after, RT_GROUP_ICON_ID);
  ASSERT_NE(groups, nullptr);
  ASSERT_EQ(groups->names.size(), 1u);
  EXPECT_EQ(groups->names[0].name, resource_id(1));
  EXPECT_EQ(groups->names[0].languages.at(0).language, resource_id(RESOURCE_LANGUAGE_EN_US));
  EXPECT_EQ(icon_ids(*after), (std::set<std::uint32_t>{1, 2}));
  EXPECT_EQ(after->types.size(), 3u);
}

TEST(WithIconGroup, RefusesAMalformedExistingGroup) {
  std::vector<Bytes> storage;
  ResourceTree tree = launcher_tree(storage, 2);
  // Five entries would need 6 + 14 * 5 = 76 bytes, and this has 6. It goes in as group 2, while
  // group 1 is intact and comes first, so a malformed group is refused even when it is not the
  // first one.
  storage.push_back(Bytes{0, 0, 1, 0, 5, 0});  // five images announced, none there
  for (ResourceType& t : tree.types)
    if (t.type == resource_id(RT_GROUP_ICON_ID)) t.names.push_back({resource_id(2), {}, {leaf(1033, storage.back())}});
  const Bytes file = make_ico(sizes({16}, 0x70));
  const Result<IconFile> icon = parse_ico(file);
  ASSERT_TRUE(icon);
  Bytes group;
  const Result<ResourceTree> after = with_icon_group(tree, *icon, group);
  ASSERT_FALSE(after);
  EXPECT_NE(after.error().text.find("malformed icon group"), std::string::npos) << after.error().text;
}

}  // namespace
}  // namespace korvalin
