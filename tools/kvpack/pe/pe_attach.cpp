/*
 * Rewrites a PE image with a changed resource tree, or without its certificate table, leaving the
 * input bytes untouched. plan_rewrite decides where the resource section goes, puts the patched
 * headers and the leading bytes into a head it owns, and lists the rest as views of the input and
 * of the resource data, which must outlive the plan. rewrite joins these in memory and computes
 * the checksum last, as it covers the finished bytes. The tree helpers read, remove or replace one
 * named RT_RCDATA resource, and a tree edited with them is then given to rewrite_resources.
 */
#include "pe/pe_attach.h"

#include <algorithm>
#include <limits>

#include "common/byte_order.h"

namespace korvalin {
namespace {

constexpr std::uint32_t kMinimumSectionAlignment = 0x1000;
// An IMAGE_DEBUG_DIRECTORY takes 28 bytes, and its last field, at 24, is a file offset and not an
// RVA, so it has to follow data that moves.
constexpr std::size_t kDebugEntrySize = 28;
constexpr std::size_t kDebugPointerToRawData = 24;

// Rounds up by division, so the alignment need not be a power of two but must not be 0. 0x1201
// with 0x200 gives 0x1400, and a multiple stays as it is.
std::uint64_t align_up(std::uint64_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Built on the first call and shared by reference afterwards.
const ResourceId& kvpkg_id() {
  static const ResourceId id = resource_name(std::u16string(PACKAGE_RESOURCE_NAME));
  return id;
}

// A type given by a name never counts, whatever its text.
bool is_rcdata(const ResourceType& type) { return !type.type.is_name && type.type.id == RT_RCDATA_ID; }

const ResourceId& settings_id() {
  static const ResourceId id = resource_name(std::u16string(SETTINGS_RESOURCE_NAME));
  return id;
}

// The bytes of the RT_RCDATA resource `id` as the system's lookup finds them (the name
// matched without regard to case; language 0 when there are several, else the first).
Result<std::optional<ByteView>> read_rcdata_resource(const PeImage& image, const ResourceId& id) {
  Result<ResourceTree> tree = read_resource_tree(image);
  if (!tree) return tree.error();
  for (const ResourceType& type : tree->types) {
    if (!is_rcdata(type)) continue;
    for (const ResourceName& name : type.names) {
      if (!resource_id_matches(name.name, id) || name.languages.empty()) continue;
      const ResourceLanguage* pick = &name.languages.front();
      for (const ResourceLanguage& language : name.languages)
        if (!language.language.is_name && language.language.id == 0) pick = &language;
      return std::optional<ByteView>(pick->data);
    }
  }
  // Success with an empty optional means that there is no such resource; an unreadable tree is an
  // error instead.
  return std::optional<ByteView>();
}

// The tree with every RT_RCDATA resource named `id` removed (any language, any letter
// case), and RT_RCDATA itself removed when nothing else is left under it.
ResourceTree without_rcdata(ResourceTree tree, const ResourceId& id) {
  for (ResourceType& type : tree.types)
    if (is_rcdata(type))
      std::erase_if(type.names, [&id](const ResourceName& n) { return resource_id_matches(n.name, id); });
  std::erase_if(tree.types, [](const ResourceType& t) { return is_rcdata(t) && t.names.empty(); });
  return tree;
}

// The tree with `data` as the only RT_RCDATA resource named `id`, language 0.
ResourceTree with_rcdata(ResourceTree tree, const ResourceId& id, ByteView data) {
  // Removing first means that one resource of this name is left, whether there were none or
  // several in different languages and letter cases.
  tree = without_rcdata(std::move(tree), id);
  auto type = std::find_if(tree.types.begin(), tree.types.end(), is_rcdata);
  if (type == tree.types.end()) {
    tree.types.push_back(ResourceType{resource_id(RT_RCDATA_ID), {}, {}});
    // push_back may have moved the vector's elements, so the iterator is taken anew.
    type = tree.types.end() - 1;
  }
  ResourceLanguage language;
  language.language = resource_id(0);
  language.data = data;
  type->names.push_back(ResourceName{id, {}, {}});
  type->names.back().languages.push_back(std::move(language));
  // The new name, and perhaps the type, were appended at the end, but resource directories must be
  // in sorted order for the system's lookup.
  sort_resource_tree(tree);
  return tree;
}

// A range of the input file [begin, end).
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Where each piece of the input that lies after the section data ends up in the output.
struct Overlay {
  std::vector<Piece> pieces;
  std::size_t new_start = 0;

  // Adds up the lengths of the pieces passed on the way. With new_start 1000 and pieces [600, 640)
  // and [700, 760), 710 maps to 1000 + 40 + 10 = 1050, while 650 lies in the dropped gap and gives
  // nothing.
  std::optional<std::size_t> map(std::size_t old) const {
    std::size_t at = new_start;
    for (const Piece& p : pieces) {
      if (old >= p.begin && old < p.end) return at + (old - p.begin);
      at += p.end - p.begin;
    }
    return std::nullopt;
  }
};

}  // namespace

// with `tree` null the sections stay as they are and only the certificate table is dropped.
Result<RewritePlan> plan_rewrite(const PeImage& image, const ResourceTree* tree, bool strip_signature) {
  const ByteView file = image.file;
  Overlay overlay;
  PeDirectory certificate;
  if (pe_is_signed(image)) {
    if (!strip_signature) return make_error("the image is signed; rewriting it would break the signature");
    // Unlike the other data directories, this one's address is a file offset, so it indexes `file`
    // directly.
    certificate = image.directories[PE_DIRECTORY_SECURITY];
    std::size_t before = certificate.address;
    // Up to 7 zero bytes right before the table are the padding that puts it on an 8-byte
    // boundary; they go with it.
    const auto gap = file.subspan(image.raw_end, certificate.address - image.raw_end);
    // With raw_end 0x1003 and the table at 0x1008, the 5 zero bytes are dropped. A gap of 8 bytes
    // or more, or one with a non-zero byte, is kept as overlay data.
    if (gap.size() < 8 && std::all_of(gap.begin(), gap.end(), [](std::uint8_t b) { return b == 0; }))
      before = image.raw_end;
    overlay.pieces = {{image.raw_end, before}, {std::size_t{certificate.address} + certificate.size, file.size()}};
  } else {
    overlay.pieces = {{image.raw_end, file.size()}};
  }

  RewritePlan plan;
  std::vector<std::uint8_t>& out = plan.head;  // every header field patched below lies in it
  std::size_t cut = image.raw_end;  // input bytes before this offset keep their place
  std::vector<PeSection> sections = image.sections;
  std::uint32_t resource_rva = 0, resource_size = 0;
  bool added_section = false;
  std::int64_t initialized_delta = 0;

  if (tree != nullptr) {
    if (image.directories.size() <= PE_DIRECTORY_RESOURCE)
      return make_error("the image has no resource data directory");
    if (image.sections.empty()) return make_error("the image has no sections");
    if (image.section_alignment < kMinimumSectionAlignment)
      return make_error("images with a section alignment below 4096 bytes are not supported");

    const PeSection& tail = image.sections.back();
    const std::uint64_t tail_end = std::uint64_t{tail.virtual_address} + pe_section_extent(tail);
    const PeDirectory current = image.directories[PE_DIRECTORY_RESOURCE];
    // The section is rebuilt where it stands only if it begins with the resources and its data
    // ends the section data, so that a change of size moves nothing but the overlay. Otherwise a
    // new section is added, and the old resource bytes stay in the file with the directory no
    // longer pointing at them.
    bool in_place = current.size != 0 && current.address == tail.virtual_address &&
                    tail.raw_size != 0 && std::size_t{tail.raw_offset} + tail.raw_size == image.raw_end;
    // Another directory's data inside this section would be overwritten by the rebuilt resources,
    // so any overlap rules out rebuilding in place. The sums are 64-bit, so they cannot wrap.
    for (std::size_t i = 0; in_place && i < image.directories.size(); ++i) {
      const PeDirectory& d = image.directories[i];
      if (i == PE_DIRECTORY_RESOURCE || i == PE_DIRECTORY_SECURITY || d.size == 0) continue;
      if (d.address < tail_end && std::uint64_t{d.address} + d.size > tail.virtual_address) in_place = false;
    }
    // A symbol table inside the section's bytes would be lost in the same way.
    if (in_place && image.symbol_table_offset >= tail.raw_offset && image.symbol_table_offset < image.raw_end)
      in_place = false;
    // No other section may share the last one's file bytes or addresses.
    for (std::size_t i = 0; in_place && i + 1 < image.sections.size(); ++i) {
      const PeSection& s = image.sections[i];
      if (s.raw_size != 0 && std::size_t{s.raw_offset} + s.raw_size > tail.raw_offset) in_place = false;
      if (std::uint64_t{s.virtual_address} + pe_section_extent(s) > tail.virtual_address) in_place = false;
    }

    std::uint64_t section_rva = 0, raw_offset = 0;
    if (in_place) {
      section_rva = tail.virtual_address;
      raw_offset = tail.raw_offset;
      cut = tail.raw_offset;
    } else {
      const std::size_t table_end = image.section_table_offset + image.sections.size() * PE_SECTION_HEADER_SIZE;
      // The header area ends at SizeOfHeaders or at the first section data, whichever comes first;
      // the new 40-byte section header must fit before that.
      std::size_t first_data = image.size_of_headers;
      for (const PeSection& s : image.sections)
        if (s.raw_size != 0) first_data = std::min<std::size_t>(first_data, s.raw_offset);
      // The length is capped to stay inside the file, and a slot cut short is refused below.
      // Non-zero bytes in it belong to something else, such as bound import data, and must not be
      // overwritten.
      const auto slot = file.subspan(table_end, std::min(PE_SECTION_HEADER_SIZE, file.size() - table_end));
      if (table_end + PE_SECTION_HEADER_SIZE > first_data || slot.size() < PE_SECTION_HEADER_SIZE ||
          !std::all_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b == 0; }))
        return make_error("no room for another section header in the image's headers");
      // NumberOfSections is a 16-bit field.
      if (image.sections.size() >= 0xFFFF) return make_error("the image has too many sections");
      // After everything the image maps, and after SizeOfImage, which covers every data directory.
      std::uint64_t image_end = image.size_of_image;
      for (const PeSection& s : image.sections)
        image_end = std::max(image_end, std::uint64_t{s.virtual_address} + pe_section_extent(s));
      // An image that ends at 0x5234 with an alignment of 0x1000 gets its new section at 0x6000.
      section_rva = align_up(image_end, image.section_alignment);
      raw_offset = align_up(image.raw_end, image.file_alignment);
    }
    if (section_rva > std::numeric_limits<std::uint32_t>::max())
      return make_error("the image has no address space left for a resource section");
    // Resource data entries hold RVAs, so the section can be built only once its address is
    // settled.
    ResourceSectionParts content = build_resource_section_parts(*tree, static_cast<std::uint32_t>(section_rva));
    const std::uint64_t raw_size = align_up(content.size, image.file_alignment);
    // Both limits are tested before the values are narrowed to 32 bits below.
    if (align_up(section_rva + content.size, image.section_alignment) > std::numeric_limits<std::uint32_t>::max() ||
        raw_offset + raw_size > std::numeric_limits<std::uint32_t>::max())
      return make_error("the resources are too large for a PE image");

    out.assign(file.begin(), file.begin() + cut);
    // Fills the gap up to the new section's aligned offset; in place, raw_offset equals cut and
    // nothing is added.
    out.resize(raw_offset, 0);
    out.insert(out.end(), content.head.begin(), content.head.end());
    std::size_t at = out.size();
    for (const ByteView data : content.data) {
      // The padding is only recorded as a count, so 13 bytes of data get 3 zeros without being
      // copied. It has to agree with the offsets written in content.head.
      plan.pieces.push_back({data, align_up(data.size(), 8) - data.size()});
      at += plan.pieces.back().bytes.size() + plan.pieces.back().zeros;
    }
    // Fills the section up to its raw size. A section at 0x400 with raw size 0x600 ends at 0xA00,
    // so if the data stops at 0x8F0 the last piece gets 0x110 more zeros.
    if (plan.pieces.empty()) out.resize(raw_offset + raw_size, 0);
    else plan.pieces.back().zeros += raw_offset + raw_size - at;

    PeSection section;
    section.name = ".rsrc";
    // The virtual size is the exact content size and the raw size is the rounded one; the resource
    // directory takes the exact one too.
    section.virtual_size = static_cast<std::uint32_t>(content.size);
    section.virtual_address = static_cast<std::uint32_t>(section_rva);
    section.raw_size = static_cast<std::uint32_t>(raw_size);
    section.raw_offset = static_cast<std::uint32_t>(raw_offset);
    section.characteristics = PE_SCN_CNT_INITIALIZED_DATA | PE_SCN_MEM_READ;
    if (in_place) {
      section.name = tail.name;
      section.characteristics = tail.characteristics;
      // The old raw size is part of SizeOfInitializedData only if the section has this flag, so
      // only then does the difference count. It is negative when the resources shrink.
      if (tail.characteristics & PE_SCN_CNT_INITIALIZED_DATA)
        initialized_delta = static_cast<std::int64_t>(raw_size) - tail.raw_size;
      sections.back() = section;
    } else {
      sections.push_back(section);
      added_section = true;
      initialized_delta = static_cast<std::int64_t>(raw_size);
    }
    resource_rva = section.virtual_address;
    resource_size = section.virtual_size;
  } else {
    out.assign(file.begin(), file.begin() + cut);
  }

  plan.size = out.size();
  for (const RewritePiece& p : plan.pieces) plan.size += p.bytes.size() + p.zeros;
  // The overlay starts right after the section data, so this must be set before move_offset is
  // used.
  overlay.new_start = plan.size;
  for (const Piece& p : overlay.pieces)
    if (p.end > p.begin) {
      plan.pieces.push_back({file.subspan(p.begin, p.end - p.begin), 0});
      plan.size += p.end - p.begin;
    }
  if (plan.size > std::numeric_limits<std::uint32_t>::max())
    return make_error("the output would be larger than 4 GiB");

  // Offsets into the input that must follow the bytes they point at.
  const auto move_offset = [&](std::size_t old) -> std::optional<std::size_t> {
    if (old < cut) return old;
    if (old >= file.size()) return old - file.size() + plan.size;  // at or past the end: stays there
    // Reached only when the last section is replaced in place, since otherwise cut equals raw_end.
    if (old < image.raw_end) return std::nullopt;  // inside the section that was rewritten
    // Gives nothing for an offset inside the dropped certificate table or its padding.
    return overlay.map(old);
  };
  if (image.symbol_table_offset != 0) {
    const auto moved = move_offset(image.symbol_table_offset);
    if (!moved) return make_error("the COFF symbol table lies where the image is rewritten");
    if (*moved > std::numeric_limits<std::uint32_t>::max()) return make_error("the COFF symbol table pointer overflows");
    store_le32(out, image.coff_offset + PE_COFF_POINTER_TO_SYMBOL_TABLE, static_cast<std::uint32_t>(*moved));
  }
  if (image.directories.size() > PE_DIRECTORY_DEBUG && image.directories[PE_DIRECTORY_DEBUG].size != 0) {
    const PeDirectory debug = image.directories[PE_DIRECTORY_DEBUG];
    const auto at = pe_rva_to_offset(image, debug.address, debug.size);
    // Entries are patched in `out` at their input offset, which is right only for bytes before
    // cut.
    if (at && *at + debug.size <= cut) {
      for (std::size_t e = *at; e + kDebugEntrySize <= *at + debug.size; e += kDebugEntrySize) {
        const std::uint32_t pointer = load_le32(file, e + kDebugPointerToRawData);
        // Zero means that the entry has no file data to follow.
        if (pointer == 0) continue;
        const auto moved = move_offset(pointer);
        if (!moved || *moved > std::numeric_limits<std::uint32_t>::max())
          return make_error("debug data lies where the image is rewritten");
        store_le32(out, e + kDebugPointerToRawData, static_cast<std::uint32_t>(*moved));
      }
    }
  }

  // Headers: section table, sizes, data directories, checksum.
  const std::size_t opt = image.optional_offset;
  if (tree != nullptr) {
    const std::size_t index = sections.size() - 1;
    // This is the last existing header when rebuilding in place, or else the free slot checked
    // earlier.
    const std::size_t at = image.section_table_offset + index * PE_SECTION_HEADER_SIZE;
    const PeSection& s = sections.back();
    // Only a new header is cleared and given a name and flags; one rebuilt in place keeps its
    // other fields. ".rsrc" fills 5 of the 8 name bytes, and the rest stay zero.
    if (added_section) {
      std::fill(out.begin() + at, out.begin() + at + PE_SECTION_HEADER_SIZE, 0);
      std::copy(s.name.begin(), s.name.end(), out.begin() + at);
      store_le32(out, at + 36, s.characteristics);
      store_le16(out, image.coff_offset + PE_COFF_NUMBER_OF_SECTIONS, static_cast<std::uint16_t>(sections.size()));
    }
    store_le32(out, at + 8, s.virtual_size);
    store_le32(out, at + 12, s.virtual_address);
    store_le32(out, at + 16, s.raw_size);
    store_le32(out, at + 20, s.raw_offset);

    // Data directories other than the resources (and the certificate table, a file offset)
    // must stay inside the image, even those that lie beyond every section.
    std::uint64_t size_of_image = 0;
    for (std::size_t i = 0; i < image.directories.size(); ++i) {
      const PeDirectory& d = image.directories[i];
      if (i != PE_DIRECTORY_RESOURCE && i != PE_DIRECTORY_SECURITY && d.size != 0)
        size_of_image = std::max(size_of_image, align_up(std::uint64_t{d.address} + d.size, image.section_alignment));
    }
    for (const PeSection& x : sections)
      size_of_image = std::max(size_of_image, align_up(std::uint64_t{x.virtual_address} + pe_section_extent(x),
                                                       image.section_alignment));
    store_le32(out, opt + PE_OPT_SIZE_OF_IMAGE, static_cast<std::uint32_t>(size_of_image));
    // Signed 64-bit arithmetic, as the change may be negative: 0x3000 with a section going from
    // 0x1000 to 0x600 gives 0x2600.
    const std::int64_t initialized = std::int64_t{load_le32(file, opt + PE_OPT_SIZE_OF_INITIALIZED_DATA)} + initialized_delta;
    store_le32(out, opt + PE_OPT_SIZE_OF_INITIALIZED_DATA,
                 static_cast<std::uint32_t>(std::clamp<std::int64_t>(initialized, 0, 0xFFFFFFFF)));
    store_le32(out, opt + PE_OPT_DATA_DIRECTORIES + 8 * PE_DIRECTORY_RESOURCE, resource_rva);
    store_le32(out, opt + PE_OPT_DATA_DIRECTORIES + 8 * PE_DIRECTORY_RESOURCE + 4, resource_size);
  }
  // The directory has to be emptied along with the table, or it would point at bytes that are now
  // something else.
  if (certificate.size != 0) {
    store_le32(out, opt + PE_OPT_DATA_DIRECTORIES + 8 * PE_DIRECTORY_SECURITY, 0);
    store_le32(out, opt + PE_OPT_DATA_DIRECTORIES + 8 * PE_DIRECTORY_SECURITY + 4, 0);
  }
  // Left at zero because the later pieces are not in `out`; whoever lays out the plan computes the
  // value and stores it at checksum_offset.
  store_le32(out, opt + PE_OPT_CHECKSUM, 0);
  plan.checksum_offset = opt + PE_OPT_CHECKSUM;
  return plan;
}

namespace {

// The rewrite behind rewrite_resources and strip_signature: the plan laid out in memory.
Result<std::vector<std::uint8_t>> rewrite(const PeImage& image, const ResourceTree* tree, bool strip_signature) {
  Result<RewritePlan> plan = plan_rewrite(image, tree, strip_signature);
  if (!plan) return plan.error();
  std::vector<std::uint8_t> out = std::move(plan->head);
  // Reserving the full planned size keeps the appends from reallocating.
  out.reserve(plan->size);
  for (const RewritePiece& p : plan->pieces) {
    out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    out.resize(out.size() + p.zeros, 0);
  }
  // Must come after the last piece, since the sum covers the whole output.
  store_le32(out, plan->checksum_offset, pe_checksum(out, plan->checksum_offset));
  return out;
}

}  // namespace

Result<std::optional<ByteView>> read_kvpkg_resource(const PeImage& image) {
  return read_rcdata_resource(image, kvpkg_id());
}

ResourceTree without_kvpkg(ResourceTree tree) { return without_rcdata(std::move(tree), kvpkg_id()); }

// The tree keeps a view of `package`, so those bytes must stay alive until the image has been
// rewritten.
ResourceTree with_kvpkg(ResourceTree tree, ByteView package) {
  return with_rcdata(std::move(tree), kvpkg_id(), package);
}

// With `strip_signature` false, a signed image is an error and nothing is produced.
Result<std::vector<std::uint8_t>> rewrite_resources(const PeImage& image, const ResourceTree& tree,
                                                    bool strip_signature) {
  return rewrite(image, &tree, strip_signature);
}

// An unsigned image is accepted too; its bytes are copied and only the checksum is computed again.
Result<std::vector<std::uint8_t>> strip_signature(const PeImage& image) { return rewrite(image, nullptr, true); }

Result<std::optional<ByteView>> read_settings_resource(const PeImage& image) {
  return read_rcdata_resource(image, settings_id());
}

ResourceTree with_settings(ResourceTree tree, ByteView record) {
  return with_rcdata(std::move(tree), settings_id(), record);
}

}  // namespace korvalin
