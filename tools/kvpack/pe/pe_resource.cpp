/*
 * Converts between the bytes of a PE resource directory and a tree of types, names and languages.
 * Reading starts in read_resource_tree, which locates the directory and hands its bytes to a
 * TreeReader; that walks three fixed levels, stops at the first malformed table or entry, and
 * leaves resource data as views into the image. Writing sorts a copy of the tree, computes the
 * offset of each block in a first pass, then appends the blocks in exactly that order, so the two
 * passes must visit the tree alike. build_resource_section joins the resulting parts into one
 * buffer.
 */
#include "pe/pe_resource.h"

#include <algorithm>
#include <set>

#include "common/byte_order.h"
#include "common/unicode.h"

namespace korvalin {
namespace {

constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kTableHeaderSize = 16;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;

// Reads the resource directory inside the bytes `dir` (the resource directory's extent).
class TreeReader {
 public:
  TreeReader(const PeImage& image, ByteView dir) : image_(image), dir_(dir) {}

  // Uses one nested loop per level instead of recursing, so depth is bounded by the code itself.
  // Entries must point at tables on the first two levels and at data on the third. A table with no
  // entries is accepted and gives a node without children.
  Result<ResourceTree> read() {
    ResourceTree tree;
    std::vector<Entry> types;
    if (auto error = read_table(0, tree.table, types)) return *error;
    for (const Entry& t : types) {
      if (!t.is_table) return make_error("malformed resource directory: a type entry points at data");
      ResourceType type{t.id, {}, {}};
      std::vector<Entry> names;
      if (auto error = read_table(t.target, type.table, names)) return *error;
      for (const Entry& n : names) {
        if (!n.is_table) return make_error("malformed resource directory: a name entry points at data");
        ResourceName name{n.id, {}, {}};
        std::vector<Entry> languages;
        if (auto error = read_table(n.target, name.table, languages)) return *error;
        for (const Entry& l : languages) {
          if (l.is_table) return make_error("malformed resource directory: more than three levels");
          ResourceLanguage language;
          language.language = l.id;
          if (auto error = read_data(l.target, language)) return *error;
          name.languages.push_back(std::move(language));
        }
        type.names.push_back(std::move(name));
      }
      tree.types.push_back(std::move(type));
    }
    return tree;
  }

 private:
  // One directory entry after decoding: `target` has its high bit stripped into `is_table` and
  // counts from the start of the directory.
  struct Entry {
    ResourceId id;
    bool is_table = false;
    std::uint32_t target = 0;
  };

  std::optional<Error> read_table(std::uint32_t offset, ResourceTableInfo& info, std::vector<Entry>& entries) {
    // The first test keeps the unsigned subtraction in the second from wrapping when the offset
    // lies past the end.
    if (offset > dir_.size() || dir_.size() - offset < kTableHeaderSize)
      return make_error("malformed resource directory: a table lies outside the resource section");
    // The root is read at offset 0 and recorded first, so an entry pointing back at it is refused
    // here. Refusing repeats also keeps a small directory from expanding into a huge tree through
    // shared tables.
    if (!seen_.insert(offset).second)
      return make_error("malformed resource directory: a table is reached twice");
    info.characteristics = load_le32(dir_, offset);
    info.time_stamp = load_le32(dir_, offset + 4);
    info.major_version = load_le16(dir_, offset + 8);
    info.minor_version = load_le16(dir_, offset + 10);
    // Just the sum of the named and id counts matters here; each entry's own high bit decides
    // which kind it is. The sum is taken as size_t because two 16-bit counts can exceed 65535.
    const std::size_t count = std::size_t{load_le16(dir_, offset + 12)} + load_le16(dir_, offset + 14);
    // Dividing the space left avoids multiplying an unchecked count. With 60 bytes from the
    // table's start, (60 - 16) / 8 = 5 entries fit and a count of 6 is refused.
    if ((dir_.size() - offset - kTableHeaderSize) / kEntrySize < count)
      return make_error("malformed resource directory: a table's entries run past the resource section");
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = offset + kTableHeaderSize + i * kEntrySize;
      const std::uint32_t name = load_le32(dir_, at);
      const std::uint32_t target = load_le32(dir_, at + 4);
      Entry e;
      if (name & kHighBit) {
        auto text = read_string(name & ~kHighBit);
        if (!text) return make_error("malformed resource directory: a name lies outside the resource section");
        e.id = resource_name(std::move(*text));
      } else {
        e.id = resource_id(name);
      }
      e.is_table = (target & kHighBit) != 0;
      e.target = target & ~kHighBit;
      entries.push_back(std::move(e));
    }
    return std::nullopt;
  }

  // Strings are not recorded in seen_, so several entries may share one. Length 0 gives an empty
  // name, while nullopt means the length field or the text runs past the directory.
  std::optional<std::u16string> read_string(std::uint32_t offset) const {
    if (offset > dir_.size() || dir_.size() - offset < 2) return std::nullopt;
    const std::size_t length = load_le16(dir_, offset);
    // The length counts 2-byte units: with 9 bytes left from the offset, (9 - 2) / 2 = 3 units
    // fit.
    if ((dir_.size() - offset - 2) / 2 < length) return std::nullopt;
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char16_t>(load_le16(dir_, offset + 2 + 2 * i));
    return text;
  }

  std::optional<Error> read_data(std::uint32_t offset, ResourceLanguage& language) {
    if (offset > dir_.size() || dir_.size() - offset < kDataEntrySize)
      return make_error("malformed resource directory: a data entry lies outside the resource section");
    if (!seen_.insert(offset).second)
      return make_error("malformed resource directory: a data entry is reached twice");
    const std::uint32_t rva = load_le32(dir_, offset);
    const std::uint32_t size = load_le32(dir_, offset + 4);
    language.code_page = load_le32(dir_, offset + 8);
    language.reserved = load_le32(dir_, offset + 12);
    // The address in a data entry is an RVA, not an offset into the directory, so it is resolved
    // against the whole image and the data may sit in another section.
    const auto at = pe_rva_to_offset(image_, rva, size);
    if (!at) return make_error("malformed resource directory: resource data lies outside the file's section data");
    language.data = image_.file.subspan(*at, size);
    return std::nullopt;
  }

  const PeImage& image_;
  ByteView dir_;
  std::set<std::uint32_t> seen_;  // tables and data entries already read: no sharing, no cycles
};

// Rounds up to a multiple of 8: 13 becomes 20 and then 16, while 16 stays 16.
std::size_t align8(std::size_t v) { return (v + 7) & ~std::size_t{7}; }

std::size_t table_size(std::size_t entries) { return kTableHeaderSize + entries * kEntrySize; }

}  // namespace

bool ResourceLanguage::operator==(const ResourceLanguage& other) const {
  // The data is compared byte by byte, so trees read from two different buffers can be equal.
  return language == other.language && code_page == other.code_page && reserved == other.reserved &&
         std::equal(data.begin(), data.end(), other.data.begin(), other.data.end());
}

ResourceId resource_id(std::uint32_t id) { return ResourceId{false, {}, id}; }

ResourceId resource_name(std::u16string name) { return ResourceId{true, std::move(name), 0}; }

bool resource_id_less(const ResourceId& a, const ResourceId& b) {
  // With exactly one name among the two, `a` sorts first precisely when it is the name.
  if (a.is_name != b.is_name) return a.is_name;
  if (!a.is_name) return a.id < b.id;
  const std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = upper_code_unit(a.name[i]), y = upper_code_unit(b.name[i]);
    if (x != y) return x < y;
  }
  return a.name.size() < b.name.size();
}

// Neither sorting before the other means equal under that order, so "Icon" matches "ICON" but a
// name never matches a number.
bool resource_id_matches(const ResourceId& a, const ResourceId& b) {
  return !resource_id_less(a, b) && !resource_id_less(b, a);
}

Result<ResourceTree> read_resource_tree(const PeImage& image) {
  if (image.directories.size() <= PE_DIRECTORY_RESOURCE || image.directories[PE_DIRECTORY_RESOURCE].size == 0)
    return ResourceTree{};
  const PeDirectory d = image.directories[PE_DIRECTORY_RESOURCE];
  const auto offset = pe_rva_to_offset(image, d.address, d.size);
  if (!offset) return make_error("malformed PE image: the resource directory lies outside the file's section data");
  // Offsets inside the directory may reach past the directory's stated size (some linkers
  // state only the tables' size), so read within the rest of the section.
  std::size_t limit = d.size;
  // For a section at 0x5000 with 0x600 raw bytes and a directory at 0x5100, the limit becomes
  // 0x600 - 0x100 = 0x500. The address test comes first so that the subtraction cannot wrap.
  for (const PeSection& s : image.sections)
    if (d.address >= s.virtual_address && d.address - s.virtual_address < s.raw_size)
      limit = s.raw_size - (d.address - s.virtual_address);
  return TreeReader(image, image.file.subspan(*offset, limit)).read();
}

// Children are held by value and move with their parent, so each level can be sorted in turn from
// the top down.
void sort_resource_tree(ResourceTree& tree) {
  const auto by_type = [](const ResourceType& a, const ResourceType& b) { return resource_id_less(a.type, b.type); };
  const auto by_name = [](const ResourceName& a, const ResourceName& b) { return resource_id_less(a.name, b.name); };
  const auto by_language = [](const ResourceLanguage& a, const ResourceLanguage& b) {
    return resource_id_less(a.language, b.language);
  };
  std::stable_sort(tree.types.begin(), tree.types.end(), by_type);
  for (ResourceType& type : tree.types) {
    std::stable_sort(type.names.begin(), type.names.end(), by_name);
    for (ResourceName& name : type.names)
      std::stable_sort(name.languages.begin(), name.languages.end(), by_language);
  }
}

std::vector<std::uint8_t> build_resource_section(const ResourceTree& tree, std::uint32_t section_rva) {
  // The head ends at the first resource's data offset, already a multiple of 8. Appending each
  // piece with the same rounding as the layout therefore puts it where its data entry says it is.
  ResourceSectionParts parts = build_resource_section_parts(tree, section_rva);
  std::vector<std::uint8_t>& out = parts.head;
  out.reserve(parts.size);
  for (const ByteView data : parts.data) {
    out.insert(out.end(), data.begin(), data.end());
    out.resize(align8(out.size()), 0);
  }
  // `out` is a reference, so without the move the whole section would be copied on return.
  return std::move(out);
}

ResourceSectionParts build_resource_section_parts(const ResourceTree& unsorted, std::uint32_t section_rva) {
  // The copy duplicates ids and views but not resource bytes, so the views returned in the parts
  // still refer to the caller's data after this local tree is gone.
  ResourceTree tree = unsorted;
  sort_resource_tree(tree);

  // First pass: where every block goes.
  std::size_t tables = table_size(tree.types.size());
  std::vector<std::size_t> type_table_at, name_table_at;
  for (const ResourceType& type : tree.types) {
    type_table_at.push_back(tables);
    tables += table_size(type.names.size());
  }
  for (const ResourceType& type : tree.types)
    for (const ResourceName& name : type.names) {
      // One flat list across the types, in the order the language tables are written later.
      name_table_at.push_back(tables);
      tables += table_size(name.languages.size());
    }
  // Pointers into the sorted copy, which must not change from here on. The order of types, then
  // names, then languages has to match the order in which write_table meets named ids, or entries
  // would point at the wrong strings.
  std::vector<const std::u16string*> strings;
  const auto add_string = [&strings](const ResourceId& id) {
    if (id.is_name) strings.push_back(&id.name);
  };
  for (const ResourceType& type : tree.types) add_string(type.type);
  for (const ResourceType& type : tree.types)
    for (const ResourceName& name : type.names) add_string(name.name);
  for (const ResourceType& type : tree.types)
    for (const ResourceName& name : type.names)
      for (const ResourceLanguage& language : name.languages) add_string(language.language);
  std::size_t strings_size = 0;
  for (const std::u16string* s : strings) strings_size += 2 + 2 * s->size();
  const std::size_t strings_at = tables;
  const std::size_t data_entries_at = align8(strings_at + strings_size);
  std::size_t leaf_count = 0;
  for (const ResourceType& type : tree.types)
    for (const ResourceName& name : type.names) leaf_count += name.languages.size();
  // For one type, name and language, all numeric, with 5 bytes of data: the tables start at 0, 24
  // and 48, the data entry is at 72, the data at 88, and the section ends at align8(93) = 96.
  std::size_t data_at = align8(data_entries_at + leaf_count * kDataEntrySize);

  std::vector<std::uint8_t> out;
  std::size_t next_string = strings_at;
  const auto write_table = [&](const ResourceTableInfo& info, const auto& children, auto id_of, auto target_of) {
    std::uint16_t named = 0, ids = 0;
    // The two counts describe the entries correctly because sorting has put named children ahead
    // of numeric ones.
    for (const auto& child : children) ++(id_of(child).is_name ? named : ids);
    append_le32(out, info.characteristics);
    append_le32(out, info.time_stamp);
    append_le16(out, info.major_version);
    append_le16(out, info.minor_version);
    append_le16(out, named);
    append_le16(out, ids);
    std::size_t index = 0;
    for (const auto& child : children) {
      const ResourceId& id = id_of(child);
      if (id.is_name) {
        // The string itself is written later; next_string runs ahead across all calls, moving by
        // the 2-byte length plus 2 bytes per unit, so "ICON" takes 10 bytes.
        append_le32(out, static_cast<std::uint32_t>(next_string) | kHighBit);
        next_string += 2 + 2 * id.name.size();
      } else {
        append_le32(out, id.id);
      }
      append_le32(out, target_of(index++));
    }
  };

  // Directory tables, breadth first; strings are handed out in the same order as above.
  write_table(tree.table, tree.types, [](const ResourceType& t) -> const ResourceId& { return t.type; },
              [&](std::size_t i) { return static_cast<std::uint32_t>(type_table_at[i]) | kHighBit; });
  std::size_t name_index = 0;
  for (const ResourceType& type : tree.types) {
    // Base of this type's names in the flat list. After a type with 2 names, the next type's entry
    // 1 takes name_table_at[2 + 1].
    const std::size_t first = name_index;
    write_table(type.table, type.names, [](const ResourceName& n) -> const ResourceId& { return n.name; },
                [&](std::size_t i) { return static_cast<std::uint32_t>(name_table_at[first + i]) | kHighBit; });
    name_index += type.names.size();
  }
  std::size_t leaf_index = 0;
  for (const ResourceType& type : tree.types)
    for (const ResourceName& name : type.names) {
      const std::size_t first = leaf_index;
      // These targets leave the high bit clear, which marks them as data entries rather than
      // tables.
      write_table(name.table, name.languages,
                  [](const ResourceLanguage& l) -> const ResourceId& { return l.language; },
                  [&](std::size_t i) { return static_cast<std::uint32_t>(data_entries_at + (first + i) * kDataEntrySize); });
      leaf_index += name.languages.size();
    }

  for (const std::u16string* s : strings) {
    append_le16(out, static_cast<std::uint16_t>(s->size()));
    for (char16_t c : *s) append_le16(out, c);
  }
  // Fills the gap between the end of the strings and the 8-byte boundary where the data entries
  // were placed.
  out.resize(data_entries_at, 0);

  // Data entries, then the data itself, each piece starting on an 8-byte boundary.
  std::vector<const ResourceLanguage*> leaves;
  for (const ResourceType& type : tree.types)
    for (const ResourceName& name : type.names)
      for (const ResourceLanguage& language : name.languages) leaves.push_back(&language);
  std::size_t at = data_at;
  for (const ResourceLanguage* leaf : leaves) {
    // Unlike the offsets in the tables, this is an address in the loaded image: with section_rva
    // 0x6000 and data at 88, it is 0x6058. The section must therefore be loaded at the given
    // address.
    append_le32(out, section_rva + static_cast<std::uint32_t>(at));
    append_le32(out, static_cast<std::uint32_t>(leaf->data.size()));
    append_le32(out, leaf->code_page);
    append_le32(out, leaf->reserved);
    // Empty data does not advance the position, so the next resource gets the same address.
    at = align8(at + leaf->data.size());
  }
  out.resize(data_at, 0);
  ResourceSectionParts parts;
  parts.size = at;
  parts.head = std::move(out);
  for (const ResourceLanguage* leaf : leaves) parts.data.push_back(leaf->data);
  return parts;
}

}  // namespace korvalin
