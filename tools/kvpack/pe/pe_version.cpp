/*
 * Turns the bytes of a version resource into a VersionRecord and back, and edits the strings of
 * such a record in memory. Parsing checks the root block and its fixed part, then descends through
 * sections, tables and strings, with Reader bounding each block by its parent's end. Building runs
 * the other way: nested begin() and end() calls on one Writer append the blocks and fill in their
 * lengths afterwards. A length that doesn't fit is only remembered, so the builder asks for it
 * once, after closing the root.
 */
#include "pe/pe_version.h"

#include <algorithm>
#include <limits>

#include "common/byte_order.h"
#include "pe/pe_image.h"

namespace korvalin {
namespace {

constexpr std::size_t kBlockHeaderSize = 6;
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::uint16_t kBinary = 0;
constexpr std::uint16_t kText = 1;
constexpr std::u16string_view kRootKey = u"VS_VERSION_INFO";
constexpr std::u16string_view kStringFileInfo = u"StringFileInfo";
constexpr std::u16string_view kVarFileInfo = u"VarFileInfo";
constexpr std::u16string_view kTranslation = u"Translation";

std::size_t align4(std::size_t v) { return (v + 3) & ~std::size_t{3}; }

std::uint32_t high_word_pair(const VersionNumber& v) {
  return std::uint32_t{v.parts[0]} << 16 | v.parts[1];
}
std::uint32_t low_word_pair(const VersionNumber& v) { return std::uint32_t{v.parts[2]} << 16 | v.parts[3]; }
VersionNumber version_from(std::uint32_t high, std::uint32_t low) {
  return VersionNumber{{static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
                        static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)}};
}

// One block as it lies in the resource: [begin, end) is its wLength; its key ends and its
// value starts at `body` (after the padding).
struct Block {
  std::u16string key;
  std::uint16_t value_length = 0;
  std::uint16_t type = 0;
  // Both offsets count from the start of the resource, not of the block. block() ensures body <=
  // end, so end - body can't wrap around.
  std::size_t body = 0;
  std::size_t end = 0;
};

class Reader {
 public:
  explicit Reader(ByteView bytes) : bytes_(bytes) {}

  // The block at `at`, which must end by `limit` (its parent's end).
  Result<Block> block(std::size_t at, std::size_t limit) const {
    if (limit - at < kBlockHeaderSize) return make_error("malformed version record: a block header is cut short");
    const std::size_t length = load_le16(bytes_, at);
    // A length below 6 would put b.end before the key, and the unsigned b.end - p in the loop
    // would wrap.
    if (length < kBlockHeaderSize || length > limit - at)
      return make_error("malformed version record: a block's length runs outside its parent");
    Block b;
    b.end = at + length;
    b.value_length = load_le16(bytes_, at + 2);
    b.type = load_le16(bytes_, at + 4);
    std::size_t p = at + kBlockHeaderSize;
    for (;; p += 2) {
      if (b.end - p < 2) return make_error("malformed version record: a key has no terminator");
      const char16_t c = static_cast<char16_t>(load_le16(bytes_, p));
      if (c == 0) break;
      b.key += c;
    }
    // In the root, the NUL of the 15-unit key lies at 36, so 38 is rounded up to 40. A block
    // without a value may end right after its key, unpadded; the minimum then keeps body from
    // passing the end.
    b.body = std::min(align4(p + 2), b.end);
    return b;
  }

  // The children of `parent` whose first child starts at or after `from`.
  Result<std::vector<Block>> children(const Block& parent, std::size_t from) const {
    std::vector<Block> out;
    // Some writers count the padding after the last child in the parent's length: zero
    // bytes too short for a block end the list.
    for (std::size_t at = align4(from); at < parent.end && parent.end - at >= kBlockHeaderSize &&
                                        load_le16(bytes_, at) != 0;) {
      Result<Block> child = block(at, parent.end);
      if (!child) return child.error();
      // A child's length leaves out the padding after it: a child ending at 90 is followed by one
      // at 92.
      at = align4(child->end);
      out.push_back(std::move(*child));
    }
    return out;
  }

  // The text value of a String: the UTF-16 units after its key up to the first NUL or its
  // end (wValueLength is not trusted: writers differ on whether it counts bytes or units).
  Result<std::u16string> text(const Block& b) const {
    // A block without a value has body == end and gives an empty text. An even size lets the loop
    // load two bytes at a time without passing b.end.
    if ((b.end - b.body) % 2 != 0) return make_error("malformed version record: a text value is not whole UTF-16 units");
    std::u16string out;
    for (std::size_t p = b.body; p < b.end; p += 2) {
      const char16_t c = static_cast<char16_t>(load_le16(bytes_, p));
      if (c == 0) break;
      out += c;
    }
    return out;
  }

  ByteView bytes() const { return bytes_; }

 private:
  ByteView bytes_;
};

// Appends blocks to one growing buffer. Each begin() needs an end() with the offset it returned,
// after the block's value and children are written and innermost first, since a length is whatever
// was appended since that offset.
class Writer {
 public:
  // Writes a block's header, key and padding; returns where the block starts.
  std::size_t begin(std::u16string_view key, std::uint16_t value_length, std::uint16_t type) {
    // Padding here rather than in end() keeps it out of the previous sibling's own length but
    // counts it in the parent's.
    pad();
    const std::size_t start = out_.size();
    u16(0);  // wLength, set by end()
    u16(value_length);
    u16(type);
    for (char16_t c : key) u16(c);
    u16(0);
    pad();
    return start;
  }
  void end(std::size_t start) {
    const std::size_t length = out_.size() - start;
    // The flag stays set once a block is too long. The truncated length stored below never gets
    // out, because build_version_resource then returns an error instead of the bytes.
    if (length > std::numeric_limits<std::uint16_t>::max()) too_long_ = true;
    store_le16(out_, start, static_cast<std::uint16_t>(length));
  }
  void u16(std::uint16_t v) { append_le16(out_, v); }
  void u32(std::uint32_t v) { append_le32(out_, v); }
  void pad() { out_.resize(align4(out_.size()), 0); }
  bool too_long() const { return too_long_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
  bool too_long_ = false;
};

}  // namespace

std::optional<VersionNumber> parse_version_number(std::string_view text) {
  VersionNumber v;
  std::size_t count = 0;
  std::size_t at = 0;
  while (true) {
    // Without a further dot, find() gives npos, which the minimum turns into the end of the text.
    // After a trailing dot, as in "1.2.3.", the next part is empty and is refused.
    const std::size_t dot = std::min(text.find('.', at), text.size());
    const std::string_view part = text.substr(at, dot - at);
    // Testing count first keeps a fifth part from being written past the array. Five digits give
    // at most 99999, so n can't overflow before its range test.
    if (count == 4 || part.empty() || part.size() > 5 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    std::uint32_t n = 0;
    for (char c : part) n = n * 10 + static_cast<std::uint32_t>(c - '0');
    if (n > 0xFFFF) return std::nullopt;
    v.parts[count++] = static_cast<std::uint16_t>(n);
    if (dot == text.size()) break;
    at = dot + 1;
  }
  if (count < 3) return std::nullopt;
  return v;
}

std::u16string version_text(const VersionNumber& version) {
  std::u16string out;
  for (std::size_t i = 0; i < version.parts.size(); ++i) {
    if (i != 0) out += u'.';
    for (char c : std::to_string(version.parts[i])) out += static_cast<char16_t>(c);
  }
  return out;
}

VersionRecord new_version_record() {
  VersionRecord record;
  record.string_tables.push_back(VersionStringTable{});
  record.translations.push_back(DEFAULT_TRANSLATION);
  return record;
}

void set_version_string(VersionRecord& record, std::u16string_view key, std::u16string_view value) {
  if (record.string_tables.empty()) {
    record.string_tables.push_back(VersionStringTable{});
    // Translations that came without a string table are kept; the default goes only into an empty
    // list.
    if (record.translations.empty()) record.translations.push_back(DEFAULT_TRANSLATION);
  }
  for (VersionStringTable& table : record.string_tables) {
    const auto it = std::find_if(table.strings.begin(), table.strings.end(),
                                 [&](const VersionString& s) { return s.key == key; });
    if (it != table.strings.end())
      it->value = value;
    else
      table.strings.push_back(VersionString{std::u16string(key), std::u16string(value)});
  }
}

std::optional<std::u16string> version_string(const VersionRecord& record, std::u16string_view key) {
  for (const VersionStringTable& table : record.string_tables)
    for (const VersionString& s : table.strings)
      if (s.key == key) return s.value;
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> build_version_resource(const VersionRecord& r) {
  Writer w;
  const std::size_t root = w.begin(kRootKey, kFixedInfoSize, kBinary);
  // The order fixes the offsets: the file version lands at 8 and 12, the product version at 16 and
  // 20, where parse_version_resource loads them.
  for (std::uint32_t v : {VS_FIXEDFILEINFO_SIGNATURE, std::uint32_t{0x00010000}, high_word_pair(r.file_version),
                          low_word_pair(r.file_version), high_word_pair(r.product_version),
                          low_word_pair(r.product_version), r.file_flags_mask, r.file_flags, r.file_os, r.file_type,
                          r.file_subtype, r.file_date_high, r.file_date_low})
    w.u32(v);
  if (!r.string_tables.empty()) {
    const std::size_t info = w.begin(kStringFileInfo, 0, kText);
    for (const VersionStringTable& table : r.string_tables) {
      const std::size_t t = w.begin(table.key, 0, kText);
      for (const VersionString& s : table.strings) {
        // A value this long makes its block too long as well, which end() reports.
        const auto units = static_cast<std::uint16_t>(std::min<std::size_t>(s.value.size() + 1, 0xFFFF));
        const std::size_t string = w.begin(s.key, units, kText);
        for (char16_t c : s.value) w.u16(c);
        w.u16(0);
        w.end(string);
      }
      w.end(t);
    }
    w.end(info);
  }
  if (!r.translations.empty()) {
    const std::size_t info = w.begin(kVarFileInfo, 0, kText);
    // This length counts bytes, not units: two translations give 8. The cast would wrap at 16384
    // of them, but the block is then longer than 65535 bytes and end() flags it.
    const std::size_t var = w.begin(kTranslation, static_cast<std::uint16_t>(4 * r.translations.size()), kBinary);
    for (std::uint32_t t : r.translations) w.u32(t);
    w.end(var);
    w.end(info);
  }
  w.end(root);
  if (w.too_long()) return make_error("the version record would be larger than 64 KiB");
  return w.take();
}

Result<VersionRecord> parse_version_resource(ByteView resource) {
  const Reader reader(resource);
  Result<Block> root = reader.block(0, resource.size());
  if (!root) return root.error();
  if (root->key != kRootKey) return make_error("malformed version record: the root is not VS_VERSION_INFO");
  // The room for all 52 bytes is checked before the signature is loaded, which also covers the
  // loads below, up to the last one at f + 48.
  if (root->value_length != kFixedInfoSize || root->end - root->body < kFixedInfoSize ||
      load_le32(resource, root->body) != VS_FIXEDFILEINFO_SIGNATURE)
    return make_error("malformed version record: no fixed part with the signature 0xFEEF04BD");
  VersionRecord r;
  const std::size_t f = root->body;
  r.file_version = version_from(load_le32(resource, f + 8), load_le32(resource, f + 12));
  r.product_version = version_from(load_le32(resource, f + 16), load_le32(resource, f + 20));
  r.file_flags_mask = load_le32(resource, f + 24);
  r.file_flags = load_le32(resource, f + 28);
  r.file_os = load_le32(resource, f + 32);
  r.file_type = load_le32(resource, f + 36);
  r.file_subtype = load_le32(resource, f + 40);
  r.file_date_high = load_le32(resource, f + 44);
  r.file_date_low = load_le32(resource, f + 48);

  Result<std::vector<Block>> sections = reader.children(*root, f + kFixedInfoSize);
  if (!sections) return sections.error();
  // Sections may come in either order, and repeated ones add to the same lists. Those with other
  // keys are skipped, but children() has already checked their lengths.
  for (const Block& section : *sections) {
    if (section.key == kStringFileInfo) {
      Result<std::vector<Block>> tables = reader.children(section, section.body);
      if (!tables) return tables.error();
      for (const Block& t : *tables) {
        VersionStringTable table;
        table.key = t.key;
        Result<std::vector<Block>> strings = reader.children(t, t.body);
        if (!strings) return strings.error();
        for (const Block& s : *strings) {
          Result<std::u16string> value = reader.text(s);
          if (!value) return value.error();
          table.strings.push_back(VersionString{s.key, std::move(*value)});
        }
        r.string_tables.push_back(std::move(table));
      }
    } else if (section.key == kVarFileInfo) {
      Result<std::vector<Block>> vars = reader.children(section, section.body);
      if (!vars) return vars.error();
      for (const Block& v : *vars) {
        if (v.key != kTranslation) continue;
        // Unlike text(), this goes by the stored value length, capped at the block's end. Only
        // whole 32-bit entries are taken: 10 bytes give two translations, and the last 2 bytes are
        // dropped.
        const std::size_t size = std::min<std::size_t>(v.value_length, v.end - v.body);
        for (std::size_t p = v.body; p + 4 <= v.body + size; p += 4) r.translations.push_back(load_le32(resource, p));
      }
    }
  }
  return r;
}

}  // namespace korvalin
