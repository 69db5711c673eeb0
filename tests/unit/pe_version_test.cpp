/*
 * Checks that version resources are built and parsed correctly, that dotted version numbers are
 * read and printed, and that strings are set in a record. Small helpers append little-endian
 * bytes, from which two complete resources are put together by hand. Builder and parser are
 * compared with those bytes separately, and with one another on larger records. Malformed inputs
 * are made by cutting or patching the same bytes, so their offsets depend on that layout.
 */
#include "pe/pe_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvalin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little builders for expected bytes; every length below is written out by hand.
void u16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void u32(Bytes& b, std::uint32_t v) {
  u16(b, static_cast<std::uint16_t>(v));
  u16(b, static_cast<std::uint16_t>(v >> 16));
}
void text(Bytes& b, std::u16string_view s) {  // UTF-16 with its NUL
  for (char16_t c : s) u16(b, c);
  u16(b, 0);
}
void zeros(Bytes& b, std::size_t n) { b.insert(b.end(), n, 0); }
// The length is in bytes and covers the header, key, inner padding, value and children. The value
// length is in UTF-16 units when the type is 1 and in bytes when it is 0: "xy" with its NUL gives
// 3, the fixed part 52.
void header(Bytes& b, std::uint16_t length, std::uint16_t value_length, std::uint16_t type) {
  u16(b, length);
  u16(b, value_length);
  u16(b, type);
}

VersionRecord small_record(std::u16string last_value) {
  VersionRecord r;
  r.file_version = VersionNumber{{1, 2, 3, 4}};
  r.product_version = VersionNumber{{5, 6, 7, 8}};
  r.string_tables.push_back(VersionStringTable{u"040904b0", {{u"Ab", u"xy"}, {u"C", std::move(last_value)}}});
  // The low word is the language, 0x0409, and the high word the code page, 0x04B0: the two halves
  // of the table key "040904b0", so the two have to change together.
  r.translations.push_back(0x04B00409);
  return r;
}

// The fixed part of small_record: signature, structure version, versions, then the defaults.
void fixed_part(Bytes& b) {
  for (std::uint32_t v : {0xFEEF04BDu, 0x00010000u, 0x00010002u, 0x00030004u, 0x00050006u, 0x00070008u, 0x3Fu, 0u,
                          0x00040004u, 1u, 0u, 0u, 0u})
    u32(b, v);
}

// small_record("z"), computed by hand (and the same bytes windres writes for the matching
// VERSIONINFO statement).
Bytes small_record_z() {
  Bytes b;
  header(b, 256, 52, 0);  // root: 6 + 32 key + 2 padding + 52 fixed + 96 + 68
  text(b, u"VS_VERSION_INFO");
  // Padding brings the next part to a multiple of 4 from the start of the resource: 6 + 32 = 38,
  // so the fixed part starts at 40.
  zeros(b, 2);
  fixed_part(b);
  header(b, 96, 0, 1);  // at 92: 6 + 30 key, then the table (60)
  text(b, u"StringFileInfo");
  header(b, 60, 0, 1);  // at 128: 6 + 18 key, 18 + 2 padding + 16
  text(b, u"040904b0");
  header(b, 18, 3, 1);  // at 152: 6 + 6 key + 6 value ("xy" and NUL, 3 units)
  text(b, u"Ab");
  text(b, u"xy");
  // The string ends at 152 + 18 = 170. These two bytes are left out of its own length but counted
  // in the table's: 24 + 18 + 2 + 16 = 60.
  zeros(b, 2);          // the next block starts at 172
  header(b, 16, 2, 1);  // 6 + 4 key + 2 padding + 4 value
  text(b, u"C");
  zeros(b, 2);
  text(b, u"z");
  header(b, 68, 0, 1);  // at 188: 6 + 24 key + 2 padding + 36
  text(b, u"VarFileInfo");
  zeros(b, 2);
  header(b, 36, 4, 0);  // at 220: 6 + 24 key + 2 padding + 4 value
  text(b, u"Translation");
  zeros(b, 2);
  u32(b, 0x04B00409);
  return b;
}

// small_record(""): the last string ends off a 32-bit boundary, so the table and
// StringFileInfo end there too and two bytes of padding come before VarFileInfo.
Bytes small_record_empty() {
  Bytes b;
  header(b, 256, 52, 0);  // 6 + 32 + 2 + 52 + 94 + 2 padding + 68
  text(b, u"VS_VERSION_INFO");
  zeros(b, 2);
  fixed_part(b);
  header(b, 94, 0, 1);  // 6 + 30 + 58
  text(b, u"StringFileInfo");
  header(b, 58, 0, 1);  // 6 + 18 + 18 + 2 padding + 14
  text(b, u"040904b0");
  header(b, 18, 3, 1);
  text(b, u"Ab");
  text(b, u"xy");
  zeros(b, 2);
  // An empty value still has its NUL, hence a value length of 1. The block runs from 172 to 186,
  // where the table (128 + 58) and StringFileInfo (92 + 94) end as well.
  header(b, 14, 1, 1);  // 6 + 4 key + 2 padding + 2 (the NUL alone)
  text(b, u"C");
  zeros(b, 2);
  text(b, u"");
  // The root's length counts these two bytes, so it stays 256 and VarFileInfo starts at 188, as in
  // the other record.
  zeros(b, 2);  // padding between StringFileInfo and VarFileInfo
  header(b, 68, 0, 1);
  text(b, u"VarFileInfo");
  zeros(b, 2);
  header(b, 36, 4, 0);
  text(b, u"Translation");
  zeros(b, 2);
  u32(b, 0x04B00409);
  return b;
}

TEST(VersionResource, LayoutMatchesAHandComputedRecord) {
  const struct {
    const char* name;
    VersionRecord record;
    Bytes expected;
  } cases[] = {
      {"last value \"z\"", small_record(u"z"), small_record_z()},
      {"last value empty", small_record(u""), small_record_empty()},
  };
  // Both directions are checked against the hand-made bytes, since a mistake shared by builder and
  // parser would go unnoticed in a round trip.
  for (const auto& c : cases) {
    const Result<Bytes> built = build_version_resource(c.record);
    ASSERT_TRUE(built) << c.name;
    EXPECT_EQ(*built, c.expected) << c.name;
    const Result<VersionRecord> parsed = parse_version_resource(c.expected);
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().text;
    EXPECT_EQ(*parsed, c.record) << c.name;
  }
}

TEST(VersionResource, RoundTrips) {
  VersionRecord launcher = new_version_record();
  launcher.file_version = launcher.product_version = VersionNumber{{0, 1, 0, 0}};
  for (auto [key, value] : {std::pair{u"FileDescription", u"korvalin portable"}, {u"FileVersion", u"0.1.0.0"},
                            {u"ProductName", u"korvalin portable"}, {u"ProductVersion", u"0.1.0.0"}})
    set_version_string(launcher, key, value);

  VersionRecord branded = launcher;
  // 65535 fills a 16-bit part, so a sign extension or overflow into the other half of the word
  // would show.
  branded.file_version = VersionNumber{{65535, 0, 7, 65535}};
  branded.product_version = VersionNumber{{2, 0, 0, 1}};
  branded.file_flags = 0x2;
  branded.file_date_high = 0x01D00000;
  branded.file_date_low = 0x12345678;
  set_version_string(branded, u"CompanyName", u"Ålborg Ärzte GmbH \U0001F600");  // a surrogate pair
  set_version_string(branded, u"LegalCopyright", u"\u00A9 2026 \"Acme\", Inc.\r\nAll rights");
  set_version_string(branded, u"OriginalFilename", u"acme.exe");
  set_version_string(branded, u"InternalName", u"acme");

  VersionRecord two_languages = branded;
  two_languages.string_tables.push_back(VersionStringTable{u"040704b0", {{u"ProductName", u"Grüße"}, {u"X", u""}}});
  two_languages.translations.push_back(0x04B00407);

  VersionRecord bare;  // no strings, no translation
  bare.file_version = VersionNumber{{1, 0, 0, 0}};

  VersionRecord long_value = new_version_record();
  // 5000 units take 10000 bytes, so the lengths need both of their bytes.
  set_version_string(long_value, u"Comments", std::u16string(5000, u'w'));

  const struct {
    const char* name;
    VersionRecord record;
  } cases[] = {{"the launcher's record", launcher},
               {"branded", branded},
               {"two string tables", two_languages},
               {"no strings", bare},
               {"a long value", long_value},
               {"a value of three units", small_record(u"abc")}};
  for (const auto& c : cases) {
    const Result<Bytes> built = build_version_resource(c.record);
    ASSERT_TRUE(built) << c.name;
    EXPECT_EQ(built->size() % 2, 0u) << c.name;
    const Result<VersionRecord> parsed = parse_version_resource(*built);
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().text;
    EXPECT_EQ(*parsed, c.record) << c.name;
  }
}

TEST(VersionResource, TooLongIsRefused) {
  VersionRecord r = new_version_record();
  // 40000 units would still fit a 16-bit value length, but the block's length counts bytes, and
  // 80000 is more than 65535.
  set_version_string(r, u"Comments", std::u16string(40000, u'w'));
  const Result<Bytes> built = build_version_resource(r);
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().text.find("64 KiB"), std::string::npos) << built.error().text;
}

TEST(VersionResource, ReadsPaddingCountedInTheParent) {
  // Some writers count the padding after a block's last child in its length.
  Bytes b = small_record_empty();
  // The table still ends at 186, so two bytes of StringFileInfo are left over, too few for a
  // header. The parser has to pass over them instead of reading another child.
  b[92] = 96;      // StringFileInfo: 94 + the 2 bytes of padding after it
  const Result<VersionRecord> parsed = parse_version_resource(b);
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_EQ(*parsed, small_record(u""));
}

TEST(VersionResource, RefusesMalformedRecords) {
  const Bytes good = small_record_z();
  // Changes the low byte of a little-endian field: 92 and 152 hold the lengths of StringFileInfo
  // and of the "Ab" string. With 200 at 92 the block would end at 292, past the root's 256. With
  // 17 at 152 the value has 17 - 12 = 5 bytes, not a whole number of units.
  const auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes wrong_root = good;
  wrong_root[6] = 'X';
  Bytes key_without_end = Bytes(good.begin(), good.begin() + 20);
  key_without_end[0] = 20;  // the length: the 20 bytes, ending inside the key
  // The root's length was 256, so this byte held 1. Left there, the length would read 276 and
  // exceed the 20 bytes given, and the missing terminator would no longer be the thing tested.
  key_without_end[1] = 0;
  const struct {
    const char* name;
    Bytes bytes;
    const char* says;
  } cases[] = {
      {"empty", {}, "cut short"},
      {"a header cut short", Bytes(good.begin(), good.begin() + 4), "cut short"},
      {"root longer than the resource", Bytes(good.begin(), good.end() - 4), "outside its parent"},
      {"root length below a header", with(0, 4), "outside its parent"},
      {"a child longer than its parent", with(92, 200), "outside its parent"},
      {"a string longer than its table", with(152, 80), "outside its parent"},
      {"not VS_VERSION_INFO", wrong_root, "VS_VERSION_INFO"},
      {"no signature", with(40, 0), "signature"},
      {"a fixed part of the wrong size", with(2, 48), "signature"},
      {"a key without its terminator", key_without_end, "terminator"},
      {"a text value of an odd length", with(152, 17), "UTF-16"},
  };
  for (const auto& c : cases) {
    const Result<VersionRecord> parsed = parse_version_resource(c.bytes);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_NE(parsed.error().text.find(c.says), std::string::npos) << c.name << ": " << parsed.error().text;
  }
}

TEST(VersionNumber, ParsesThreeOrFourParts) {
  using V = std::optional<VersionNumber>;
  // A part has one to five digits and a value up to 65535: "00007" is 7, "000001" is refused for
  // its six digits although its value is 1, and "65536" for its value. A missing fourth part
  // becomes 0.
  const struct {
    const char* text;
    V expected;
  } cases[] = {
      {"1.2.3.4", VersionNumber{{1, 2, 3, 4}}},
      {"1.2.3", VersionNumber{{1, 2, 3, 0}}},
      {"0.0.0", VersionNumber{{0, 0, 0, 0}}},
      {"65535.65535.65535.65535", VersionNumber{{65535, 65535, 65535, 65535}}},
      {"00007.010.0.1", VersionNumber{{7, 10, 0, 1}}},
      {"65536.0.0", std::nullopt},
      {"99999.0.0", std::nullopt},
      {"000001.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"1", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"", std::nullopt},
      {"1..2.3", std::nullopt},
      {"1.2.3.", std::nullopt},
      {".1.2.3", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"-1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {"1.2.3a", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"1,2,3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_number(c.text), c.expected) << c.text;
  EXPECT_EQ(version_text(VersionNumber{{65535, 0, 10, 7}}), u"65535.0.10.7");
  EXPECT_EQ(version_text(*parse_version_number("1.2.3")), u"1.2.3.0");
}

TEST(VersionStrings, SetReplacesInPlaceOrAppendsInEveryTable) {
  VersionRecord r;
  EXPECT_EQ(version_string(r, u"CompanyName"), std::nullopt);
  set_version_string(r, u"CompanyName", u"Acme");
  ASSERT_EQ(r.string_tables.size(), 1u) << "a record without a table gets the U.S. English one";
  EXPECT_EQ(r.string_tables[0].key, u"040904b0");
  EXPECT_EQ(r.translations, std::vector<std::uint32_t>{0x04B00409});

  // "CompanyName" sits in the middle, so a replacement in place can be told from a removal and an
  // append. The second table lacks it and gets it at the end.
  r.string_tables[0].strings = {{u"A", u"1"}, {u"CompanyName", u"Old"}, {u"B", u"2"}};
  r.string_tables.push_back(VersionStringTable{u"040704b0", {{u"B", u"3"}}});
  set_version_string(r, u"CompanyName", u"New");
  set_version_string(r, u"B", u"4");
  const std::vector<VersionString> first = {{u"A", u"1"}, {u"CompanyName", u"New"}, {u"B", u"4"}};
  const std::vector<VersionString> second = {{u"B", u"4"}, {u"CompanyName", u"New"}};
  EXPECT_EQ(r.string_tables[0].strings, first);
  EXPECT_EQ(r.string_tables[1].strings, second);
  EXPECT_EQ(r.translations.size(), 1u) << "a record with tables keeps its translations";
  EXPECT_EQ(version_string(r, u"A"), u"1");
}

}  // namespace
}  // namespace korvalin
