#include "package/package.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvalin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builders for hand-made blocks, independent of write_package so that the writer is
// checked against them rather than against itself.
void put(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }
void put_be32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_record(Bytes& b, std::string_view name, std::string_view data, std::string_view md5) {
  put_be32(b, static_cast<std::uint32_t>(name.size()));
  put(b, name);
  put_be32(b, static_cast<std::uint32_t>(data.size()));
  put(b, data);
  put(b, md5);
}
Bytes block_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

constexpr std::string_view kMd5A = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kMd5B = "fedcba9876543210fedcba9876543210";

// A valid two-entry package: the base that the defect cases below cut or corrupt.
Bytes two_entry_package(std::string_view executable = ".\\app.exe") {
  Bytes b;
  put(b, "korvalin");
  put_record(b, ".\\app.exe", "DATA-ONE", kMd5A);
  put_record(b, ".\\assets\\x.png", "DATA-TWO!", kMd5B);
  put(b, "korvalin");
  put(b, executable);
  return b;
}

std::string_view as_text(ByteView v) { return {reinterpret_cast<const char*>(v.data()), v.size()}; }

TEST(ParsePackage, MinimalSixteenBytePackage) {
  const Bytes b = block_of("korvalinkorvalin");
  const std::optional<Package> p = parse_package(b);
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->entries.empty());
  EXPECT_EQ(p->executable, "");
  EXPECT_TRUE(p->overlay_names.empty());
}

TEST(ParsePackage, ReadsRecordsAndViewsThemInPlace) {
  const Bytes b = two_entry_package();
  const std::optional<Package> p = parse_package(b);
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->entries.size(), 2u);
  EXPECT_EQ(p->entries[0].name, ".\\app.exe");
  EXPECT_EQ(as_text(p->entries[0].data), "DATA-ONE");
  EXPECT_EQ(p->entries[0].md5_hex, kMd5A);
  EXPECT_EQ(p->entries[1].name, ".\\assets\\x.png");
  EXPECT_EQ(as_text(p->entries[1].data), "DATA-TWO!");
  EXPECT_EQ(p->entries[1].md5_hex, kMd5B);
  EXPECT_EQ(p->executable, ".\\app.exe");
  // Data and digest are views into the block, not copies: magic 8, N field 4, name 9, D field 4.
  EXPECT_EQ(p->entries[0].data.data(), b.data() + 8 + 4 + 9 + 4);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(p->entries[0].md5_hex.data()), b.data() + 8 + 4 + 9 + 4 + 8);
  const std::size_t second = 8 + 40 + 9 + 8;
  EXPECT_EQ(p->entries[1].data.data(), b.data() + second + 4 + 14 + 4);
}

// Every block here is invalid; each one is a small step away from a valid package.
TEST(ParsePackage, RejectsDefectiveBlocks) {
  struct Case {
    const char* what;
    Bytes block;
  };
  std::vector<Case> cases;
  for (std::size_t n = 0; n < 8; ++n) cases.push_back({"shorter than the magic", block_of(std::string_view("korvalin", n))});
  for (std::size_t n = 8; n < 16; ++n)
    cases.push_back({"magic and fewer than 8 more bytes", block_of(std::string_view("korvalinkorvalin", n))});
  cases.push_back({"magic in upper case", block_of("KORVALINkorvalin")});
  cases.push_back({"one letter in another case", block_of("korvaliNkorvalin")});
  cases.push_back({"magic shifted by one byte", block_of(" korvalinkorvalin")});
  cases.push_back({"magic starting one byte early", block_of("orvalinkorvalin")});
  cases.push_back({"no magic at all", block_of("this is not a package")});
  {
    // Name length one past the end: the record is N field + the rest of the block.
    Bytes b;
    put(b, "korvalin");
    put_be32(b, 5);
    put(b, "abcd");
    cases.push_back({"name length one past the end", b});
  }
  {
    Bytes b;
    put(b, "korvalin");
    put_be32(b, 3);
    put(b, "abc");
    put_be32(b, 5);
    put(b, "1234");
    cases.push_back({"data length one past the end", b});
  }
  {
    Bytes b;
    put(b, "korvalin");
    put_be32(b, 3);
    put(b, "abc");
    put_be32(b, 4);
    put(b, "1234");
    put(b, kMd5A.substr(0, 31));
    cases.push_back({"MD5 text one byte short", b});
  }
  {
    Bytes b;
    put(b, "korvalin");
    put_be32(b, 3);
    put(b, "abc");
    put_be32(b, 4);
    put(b, "1234");
    put(b, kMd5A.substr(0, 31));
    put(b, "korvalin");
    cases.push_back({"MD5 text one byte short, end marker after it", b});
  }
  {
    Bytes b;
    put(b, "korvalin");
    put_be32(b, 3);
    put(b, "abc");
    cases.push_back({"no data length field", b});
  }
  {
    Bytes b;
    put(b, "korvalin");
    put_record(b, "abc", "data", kMd5A);
    cases.push_back({"ends right after the last record", b});
    for (std::size_t extra = 1; extra < 8; ++extra) {
      Bytes c = b;
      put(c, std::string_view("korvalin", extra));
      cases.push_back({"1 to 7 bytes after the last record", c});
    }
  }
  {
    Bytes b = two_entry_package();
    b.push_back(0xFF);
    cases.push_back({"executable with a byte that is never UTF-8", b});
  }
  cases.push_back({"executable with an overlong form", two_entry_package("\xC0\xAF")});
  cases.push_back({"executable with an encoded surrogate", two_entry_package("a\xED\xA0\x80")});
  cases.push_back({"executable with a truncated sequence", two_entry_package("app\xE2\x82")});
  {
    Bytes b;
    put(b, "korvalin");
    put_record(b, "bad\xFFname", "data", kMd5A);
    put(b, "korvalin");
    cases.push_back({"name that is not UTF-8", b});
  }
  {
    Bytes b;
    put(b, "korvalin");
    put_record(b, "\xF4\x90\x80\x80", "", kMd5A);  // above U+10FFFF
    put(b, "korvalin");
    cases.push_back({"name above U+10FFFF", b});
  }
  {
    // A second, broken record after a good one: the good one is not returned either.
    Bytes b;
    put(b, "korvalin");
    put_record(b, "good", "data", kMd5A);
    put_be32(b, 100);
    put(b, "short");
    cases.push_back({"good record followed by a truncated one", b});
  }

  for (const Case& c : cases) EXPECT_FALSE(parse_package(c.block).has_value()) << c.what;
}

// Lengths close to 2^32 must not wrap around in the end-of-block tests.
TEST(ParsePackage, HugeLengthsDoNotWrap) {
  for (std::uint32_t n : {0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF0u, 0x80000000u}) {
    Bytes name_len;
    put(name_len, "korvalin");
    put_be32(name_len, n);
    put(name_len, "korvalinkorvalin.exe");
    EXPECT_FALSE(parse_package(name_len).has_value()) << "name length " << n;

    Bytes data_len;
    put(data_len, "korvalin");
    put_be32(data_len, 1);
    put(data_len, "a");
    put_be32(data_len, n);
    put(data_len, kMd5A);
    put(data_len, "korvalin");
    EXPECT_FALSE(parse_package(data_len).has_value()) << "data length " << n;
  }
}

TEST(ParsePackage, ExecutableIsEverythingAfterTheEndMarker) {
  struct Case {
    std::string_view executable;
  };
  const Case cases[] = {
      {".\\app.exe\n"},         // trailing line feed kept
      {" .\\app.exe "},         // blanks kept
      {"\t\r\n"},               // white space only: the parser does not judge it
      {std::string_view("a\0\0", 3)},  // NUL bytes are valid UTF-8
      {"korvalin"},             // a second magic is just text here
      {"korvalinkorvalin"},
      {"\xC3\xA9\xF0\x9F\x98\x80.exe"},
  };
  for (const Case& c : cases) {
    const std::optional<Package> p = parse_package(two_entry_package(c.executable));
    ASSERT_TRUE(p.has_value()) << testing::PrintToString(c.executable);
    EXPECT_EQ(p->executable, c.executable);
    EXPECT_EQ(p->entries.size(), 2u);
  }
}

TEST(ParsePackage, AcceptsEmptyDuplicateAndOddRecords) {
  Bytes b;
  put(b, "korvalin");
  put_record(b, "", "", kMd5A);
  put_record(b, "same", "one", kMd5A);
  put_record(b, "same", "two", kMd5B);
  put_record(b, "upper", "x", "0123456789ABCDEF0123456789ABCDEF");
  put_record(b, "junk", "y", std::string_view("zz\0\xFF not hex at all, 32 bytes!!!", 32));
  put_record(b, "\xE2\x82\xAC \xF0\x9F\x98\x80", "z", kMd5B);
  put(b, "korvalin");
  const std::optional<Package> p = parse_package(b);
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->entries.size(), 6u);
  EXPECT_EQ(p->entries[0].name, "");
  EXPECT_TRUE(p->entries[0].data.empty());
  EXPECT_EQ(p->entries[1].name, "same");
  EXPECT_EQ(as_text(p->entries[1].data), "one");
  EXPECT_EQ(p->entries[2].name, "same");
  EXPECT_EQ(as_text(p->entries[2].data), "two");
  EXPECT_EQ(p->entries[3].md5_hex, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(p->entries[4].md5_hex, std::string_view("zz\0\xFF not hex at all, 32 bytes!!!", 32));
  EXPECT_EQ(p->entries[5].name, "\xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(p->executable, "");
}

// The end marker is tested before a record is read, so a record whose first 8 bytes
// spell the magic cannot exist: those bytes end the list and the rest is the executable.
TEST(ParsePackage, MagicAtARecordBoundaryEndsTheList) {
  Bytes b;
  put(b, "korvalin");
  put_record(b, "a", "1", kMd5A);
  put(b, "korvalin");
  put_record(b, "b", "2", kMd5B);  // not a record any more: part of the executable
  put(b, "korvalin");
  std::optional<Package> p = parse_package(b);
  // The would-be record holds length bytes 0x00..., valid UTF-8, so this parses.
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->entries.size(), 1u);
  EXPECT_EQ(p->executable.size(), 40u + 1 + 1 + 8);

  b.push_back(0x80);  // and now it is no longer UTF-8
  EXPECT_FALSE(parse_package(b).has_value());
}

TEST(EntryKey, NormalisesSeparatorsPrefixesAndCase) {
  struct Case {
    std::string_view path;
    std::string_view key;
  };
  const Case cases[] = {
      {".\\Assets\\Logo.PNG", "assets/logo.png"},
      {"assets/logo.png", "assets/logo.png"},
      {"./.\\Brindlecastor.EXE", "brindlecastor.exe"},  // "./" then ".\": both go
      {".\\./.\\a", "a"},
      {"../a", "../a"},                                  // two dots stay
      {"..\\a", "../a"},
      {".", "."},                                        // a lone dot stays
      {".\\", ""},                                       // only prefixes: empty
      {"./././", ""},
      {"", ""},
      {"/rooted", "/rooted"},                            // a leading slash stays
      {".a/b", ".a/b"},                                  // a leading dot alone stays
      {"a/./b", "a/./b"},                                // inner "./" stays
      {"a\\.\\B", "a/./b"},
      {".//a", "/a"},                                    // only the "./" goes
      {"\xC3\x89T\xC3\x89.TXT", "\xC3\xA9t\xC3\xA9.txt"},  // ÉTÉ.TXT
      {"\xC4\xB0", "\xC4\xB0"},                         // U+0130: no simple folding
      {"\xC3\x9F", "\xC3\x9F"},                         // ß: not "ss" (full folding only)
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},          // ΣΣ: every sigma folds to σ
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // ΟΔΟΣ -> οδοσ
      {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // οδος -> οδοσ
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.exe", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83.exe"},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\\A", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_key(c.path), c.key) << testing::PrintToString(c.path);
  EXPECT_EQ(entry_key(".\\Docs\\README.txt"), entry_key("docs/readme.txt"));
}

// Names that are one file on Windows are one key: only their capitals or their sigmas
// differ (ΟΔΟΣ, οδοσ, οδος). Names Windows keeps apart stay apart (ß and ss).
TEST(EntryKey, OneKeyForNamesWindowsTakesAsOne) {
  const std::string_view greek[] = {
      ".\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\\a.txt",   // .\ΟΔΟΣ\a.txt
      "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83/a.txt",          // οδοσ/a.txt
      "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\\A.TXT",        // οδος\A.TXT
      "\xCE\x9F\xCE\xB4\xCE\xBF\xCF\x82/a.txt",          // Οδος/a.txt
  };
  for (const std::string_view name : greek)
    EXPECT_EQ(entry_key(name), entry_key(greek[0])) << testing::PrintToString(name);
  EXPECT_NE(entry_key("stra\xC3\x9F" "e.txt"), entry_key("strasse.txt"));
}

TEST(WritePackage, RoundTripsThroughTheParser) {
  std::vector<PackageEntryData> entries = {
      {".\\app.exe", {1, 2, 3, 0, 255}, std::string(kMd5A)},
      {"", {}, std::string(kMd5B)},
      {".\\d\\\xC3\xA9.txt", std::vector<std::uint8_t>(70000, 7), std::string(kMd5A)},
      {".\\app.exe", {9}, std::string(kMd5B)},
  };
  for (std::string_view executable : {std::string_view(".\\app.exe"), std::string_view(""), std::string_view(" x \n")}) {
    const std::optional<Bytes> block = write_package(entries, executable);
    ASSERT_TRUE(block.has_value());
    std::size_t expected_size = 16 + executable.size();
    for (const PackageEntryData& e : entries) expected_size += 40 + e.name.size() + e.data.size();
    EXPECT_EQ(block->size(), expected_size);
    const std::optional<Package> p = parse_package(*block);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->executable, executable);
    ASSERT_EQ(p->entries.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(p->entries[i].name, entries[i].name);
      EXPECT_EQ(Bytes(p->entries[i].data.begin(), p->entries[i].data.end()), entries[i].data);
      EXPECT_EQ(p->entries[i].md5_hex, entries[i].md5_hex);
    }
  }
  // The writer and the hand-made layout agree byte for byte.
  Bytes by_hand;
  put(by_hand, "korvalin");
  put_record(by_hand, ".\\app.exe", "DATA-ONE", kMd5A);
  put_record(by_hand, ".\\assets\\x.png", "DATA-TWO!", kMd5B);
  put(by_hand, "korvalin");
  put(by_hand, ".\\app.exe");
  const std::optional<Bytes> written =
      write_package({{".\\app.exe", block_of("DATA-ONE"), std::string(kMd5A)},
                     {".\\assets\\x.png", block_of("DATA-TWO!"), std::string(kMd5B)}},
                    ".\\app.exe");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, by_hand);
  EXPECT_EQ(*written, two_entry_package());
}

TEST(WritePackage, RefusesAnMd5TextThatIsNot32Bytes) {
  EXPECT_FALSE(write_package({{"a", {}, "abc"}}, "a").has_value());
  EXPECT_FALSE(write_package({{"a", {}, std::string(33, 'a')}}, "a").has_value());
  Bytes out = block_of("korvalin");
  EXPECT_FALSE(append_entry_record(out, "a", {}, "abc"));
  EXPECT_EQ(out, block_of("korvalin"));
  EXPECT_TRUE(append_entry_record(out, "a", {}, kMd5A));
  EXPECT_EQ(out.size(), 8u + 41u);
}

// A record written head first, then its data and digest, is the same record.
TEST(WritePackage, RecordHeadThenDataIsTheSameRecord) {
  const Bytes data = block_of("some stream bytes");
  Bytes whole;
  ASSERT_TRUE(append_entry_record(whole, ".\\d\\f.txt", data, kMd5A));
  Bytes pieces = block_of("xy");
  ASSERT_TRUE(append_entry_record_head(pieces, ".\\d\\f.txt", data.size()));
  pieces.insert(pieces.end(), data.begin(), data.end());
  put(pieces, kMd5A);
  EXPECT_EQ(Bytes(pieces.begin() + 2, pieces.end()), whole);

  Bytes out = block_of("xy");
  EXPECT_FALSE(append_entry_record_head(out, "n", std::uint64_t{1} << 32));
  EXPECT_EQ(out, block_of("xy"));
  EXPECT_TRUE(append_entry_record_head(out, "n", 0xFFFFFFFFu));
  EXPECT_EQ(out, (Bytes{'x', 'y', 0, 0, 0, 1, 'n', 0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace korvalin
