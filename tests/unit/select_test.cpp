/*
 * Checks how an optional overlay block and a built-in block are merged into one Package, and when
 * the result counts as carrying an application. Inputs are built by block() through write_package,
 * and results are mostly compared as the "name=data" strings of summary(). The expected lists
 * follow one path: the built-in program's entries take the overlay's program path as their name,
 * built-in entries that share a key with an overlay file drop out, and the overlay's files come
 * last. Content and digest texts point into the input blocks, so a block with entries has to
 * outlive the Package.
 */
#include "package/select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvalin {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct E {
  std::string name;
  std::string data;
};

// A package block with the given entries (data as given, a digest text made from the
// data so each entry is recognisable) and executable.
Bytes block(const std::vector<E>& entries, std::string_view executable) {
  std::vector<PackageEntryData> records;
  for (const E& e : entries) {
    std::string md5 = e.data;
    // Pads with zeros or cuts to the 32 bytes of a digest text: "app" becomes "app" and 29 zeros.
    // The result is no real digest of the data, so these tests count on neither write_package nor
    // merge_packages comparing the two.
    md5.resize(32, '0');
    records.push_back({e.name, Bytes(e.data.begin(), e.data.end()), md5});
  }
  return write_package(records, executable).value();
}

std::string data_of(const PackageEntry& e) { return {reinterpret_cast<const char*>(e.data.data()), e.data.size()}; }

// "name=data" per entry, in order: compact expectations for whole entry lists.
std::vector<std::string> summary(const Package& p) {
  std::vector<std::string> out;
  for (const PackageEntry& e : p.entries) out.push_back(e.name + "=" + data_of(e));
  return out;
}

// True when the content and the 32-byte digest text both lie inside b's buffer, which shows that
// merging copied neither. The name is left out, since a relabelled entry's name doesn't come from
// b.
bool views_into(const PackageEntry& e, const Bytes& b) {
  return e.data.data() >= b.data() && e.data.data() + e.data.size() <= b.data() + b.size() &&
         reinterpret_cast<const std::uint8_t*>(e.md5_hex.data()) >= b.data() &&
         reinterpret_cast<const std::uint8_t*>(e.md5_hex.data()) + 32 <= b.data() + b.size();
}

// Built before the tests run and alive throughout them, so a merged Package may go on pointing
// into it.
const Bytes kBuiltin = block({{".\\App.exe", "app"}, {".\\assets\\Logo.png", "logo"}, {".\\readme.txt", "readme"}},
                             ".\\App.exe");

TEST(MergePackages, WithoutOverlayTheBuiltinPackageIsUnchanged) {
  Result<Package> p = merge_packages(std::nullopt, kBuiltin);
  ASSERT_TRUE(p.has_value()) << p.error().text;
  EXPECT_EQ(summary(*p), (std::vector<std::string>{".\\App.exe=app", ".\\assets\\Logo.png=logo", ".\\readme.txt=readme"}));
  EXPECT_EQ(p->executable, ".\\App.exe");
  EXPECT_TRUE(p->overlay_names.empty());
  for (const PackageEntry& e : p->entries) EXPECT_TRUE(views_into(e, kBuiltin)) << e.name;
}

// The entry whose key matches the built-in program path takes the overlay's path as its name; its
// content, digest text and place stay.
TEST(MergePackages, ExecutableOnlyOverlayRelabelsTheBuiltinExecutable) {
  const Bytes overlay = block({}, ".\\Other.exe");
  Result<Package> p = merge_packages(overlay, kBuiltin);
  ASSERT_TRUE(p.has_value()) << p.error().text;
  EXPECT_EQ(summary(*p), (std::vector<std::string>{".\\Other.exe=app", ".\\assets\\Logo.png=logo", ".\\readme.txt=readme"}));
  EXPECT_EQ(p->executable, ".\\Other.exe");
  EXPECT_TRUE(p->overlay_names.empty());
  EXPECT_TRUE(views_into(p->entries[0], kBuiltin));
}

TEST(MergePackages, RelabelUsesTheOverlayTextAndCoversEveryEntryWithTheBuiltinKey) {
  // The program path "app.exe" matches both ".\App.exe" and "./APP.EXE" by key, so entries 0 and 2
  // take the new name and neither is dropped as a duplicate.
  const Bytes builtin = block({{".\\App.exe", "one"}, {"x", "x"}, {"./APP.EXE", "two"}}, "app.exe");
  const Bytes overlay = block({}, "./Sub/New Name.EXE");
  Result<Package> p = merge_packages(overlay, builtin);
  ASSERT_TRUE(p.has_value()) << p.error().text;
  EXPECT_EQ(summary(*p), (std::vector<std::string>{"./Sub/New Name.EXE=one", "x=x", "./Sub/New Name.EXE=two"}));
  EXPECT_EQ(p->executable, "./Sub/New Name.EXE");
}

TEST(MergePackages, SameKeyExecutableChangesNoName) {
  for (std::string_view executable : {".\\app.EXE", "./App.exe", "App.exe", ".\\./APP.exe"}) {
    // The overlay block is a temporary that is gone after this statement. It has no entries, so
    // the content compared below points into kBuiltin alone.
    Result<Package> p = merge_packages(block({}, executable), kBuiltin);
    ASSERT_TRUE(p.has_value()) << p.error().text;
    EXPECT_EQ(summary(*p), (std::vector<std::string>{".\\App.exe=app", ".\\assets\\Logo.png=logo", ".\\readme.txt=readme"}))
        << executable;
    EXPECT_EQ(p->executable, executable);  // the overlay's form of the path
  }
}

TEST(MergePackages, OverlayFilesReplaceBuiltinFilesWithTheSameKey) {
  const Bytes overlay = block({{"./ASSETS/logo.PNG", "new logo"}, {".\\extra.dll", "extra"}}, ".\\App.exe");
  Result<Package> p = merge_packages(overlay, kBuiltin);
  ASSERT_TRUE(p.has_value()) << p.error().text;
  // A replaced entry gives up its place: the logo leaves index 1, readme.txt moves up, and the
  // overlay's files follow the remaining built-in ones in their own order.
  EXPECT_EQ(summary(*p), (std::vector<std::string>{".\\App.exe=app", ".\\readme.txt=readme", "./ASSETS/logo.PNG=new logo",
                                                   ".\\extra.dll=extra"}));
  // Lists every overlay file under the overlay's spelling, including extra.dll, which replaced
  // nothing.
  EXPECT_EQ(p->overlay_names, (std::vector<std::string>{"./ASSETS/logo.PNG", ".\\extra.dll"}));
  EXPECT_TRUE(views_into(p->entries[0], kBuiltin));
  EXPECT_TRUE(views_into(p->entries[1], kBuiltin));
  EXPECT_TRUE(views_into(p->entries[2], overlay));
  EXPECT_TRUE(views_into(p->entries[3], overlay));
}

TEST(MergePackages, PrefixSlashAndCaseVariantsAllReplace) {
  const Bytes builtin = block({{".\\a.txt", "1"}, {"b.txt", "2"}, {"./c.txt", "3"}, {".\\D\\E.txt", "4"}, {"keep", "5"}}, "");
  const Bytes overlay = block({{"A.TXT", "a"}, {".\\./B.txt", "b"}, {".\\C.txt", "c"}, {"d/e.TXT", "d"}}, "x");
  Result<Package> p = merge_packages(overlay, builtin);
  ASSERT_TRUE(p.has_value()) << p.error().text;
  EXPECT_EQ(summary(*p), (std::vector<std::string>{"keep=5", "A.TXT=a", ".\\./B.txt=b", ".\\C.txt=c", "d/e.TXT=d"}));
}

// A sigma is a letter case: an overlay file that writes ΟΔΟΣ where the built-in package has
// οδος (one file on Windows) replaces it, and so does the final form for the plain one.
TEST(MergePackages, SigmaVariantsReplace) {
  // Lower-casing letter by letter would keep ς and σ apart, so the key has to bring all three
  // forms together: ς meets Σ in the folder name, and σ meets ς in the second file.
  const Bytes builtin = block({{".\\\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\\a.txt", "1"}, {"\xCF\x83.txt", "2"}, {"keep", "3"}}, "");
  const Bytes overlay = block({{".\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\\A.txt", "a"}, {"\xCF\x82.TXT", "b"}}, "x");
  Result<Package> p = merge_packages(overlay, builtin);
  ASSERT_TRUE(p.has_value()) << p.error().text;
  EXPECT_EQ(summary(*p), (std::vector<std::string>{"keep=3", ".\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\\A.txt=a",
                                                   "\xCF\x82.TXT=b"}));
}

TEST(MergePackages, OverlayEntriesAreNeverComparedWithEachOther) {
  const Bytes overlay = block({{"dup.txt", "first"}, {"DUP.txt", "second"}, {"dup.txt", "third"}}, "x.exe");
  // .\Dup.TXT shares its key with all three overlay files and is dropped, while they all stay.
  // "x.exe" has the key of the built-in program path, so no entry is renamed.
  const Bytes builtin = block({{".\\Dup.TXT", "old"}, {".\\x.exe", "x"}}, ".\\x.exe");
  Result<Package> p = merge_packages(overlay, builtin);
  ASSERT_TRUE(p.has_value()) << p.error().text;
  EXPECT_EQ(summary(*p), (std::vector<std::string>{".\\x.exe=x", "dup.txt=first", "DUP.txt=second", "dup.txt=third"}));
  EXPECT_EQ(p->overlay_names, (std::vector<std::string>{"dup.txt", "DUP.txt", "dup.txt"}));
}

TEST(MergePackages, OverlayMayBringItsOwnExecutableUnderTheNewName) {
  // The built-in executable is relabelled to .\New.exe, then replaced by the overlay's file.
  const Bytes overlay = block({{"new.EXE", "new program"}}, ".\\New.exe");
  Result<Package> p = merge_packages(overlay, kBuiltin);
  ASSERT_TRUE(p.has_value()) << p.error().text;
  // If replacement ran before relabelling, new.EXE would match no built-in entry and the old
  // program would remain beside it as .\New.exe=app.
  EXPECT_EQ(summary(*p), (std::vector<std::string>{".\\assets\\Logo.png=logo", ".\\readme.txt=readme", "new.EXE=new program"}));
  EXPECT_EQ(p->executable, ".\\New.exe");
}

TEST(MergePackages, EmptyBuiltinExecutableIsNeverRelabelled) {
  // With the ".\" prefix passed over, the first two names come down to the key of the empty
  // program path; comparing keys without a test for an empty path would rename both to
  // .\Other.exe.
  const Bytes builtin = block({{"", "empty name"}, {".\\", "prefix only"}, {"a", "a"}}, "");
  Result<Package> p = merge_packages(block({}, ".\\Other.exe"), builtin);
  ASSERT_TRUE(p.has_value()) << p.error().text;
  EXPECT_EQ(summary(*p), (std::vector<std::string>{"=empty name", ".\\=prefix only", "a=a"}));
  EXPECT_EQ(p->executable, ".\\Other.exe");
}

TEST(MergePackages, OverlayExecutableIsTestedTrimmedButKeptAsStored) {
  struct Case {
    std::string_view executable;
    bool accepted;
  };
  // The cases with zero bytes give an explicit length, as a view made from the literal alone would
  // end at the first one: 11 characters and 3 zeros make 14.
  const Case cases[] = {
      {"", false},
      {" \t\r\n\v\f", false},
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80", false},                          // U+0085 U+00A0 U+1680
      {"\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9", false},      // U+2000 U+200A U+2028 U+2029
      {"\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", false},                  // U+202F U+205F U+3000
      {" .\\App.exe", true},                                            // blank before a path: kept
      {".\\App.exe\n", true},
      {"\xE2\x80\x8B", true},                                           // U+200B is not White_Space
      {"\xE1\xA0\x8E", true},                                           // U+180E is not White_Space
      {std::string_view("\0", 1), true},
      {std::string_view(".\\Other.exe\0\0\0", 14), true},               // alignment zeros belong to the path
  };
  for (const Case& c : cases) {
    Result<Package> p = merge_packages(block({}, c.executable), kBuiltin);
    if (c.accepted) {
      ASSERT_TRUE(p.has_value()) << testing::PrintToString(c.executable) << ": " << p.error().text;
      EXPECT_EQ(p->executable, c.executable);
    } else {
      ASSERT_FALSE(p.has_value()) << testing::PrintToString(c.executable);
      EXPECT_EQ(p.error().text, "KVPKG resource has no executable");
    }
  }
  // A path with trailing zero bytes differs in key from the built-in one: relabelled to it.
  Result<Package> p = merge_packages(block({}, std::string_view(".\\App.exe\0", 10)), kBuiltin);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->entries[0].name, std::string_view(".\\App.exe\0", 10));
}

TEST(MergePackages, ErrorsAndTheOrderInWhichTheyAreFound) {
  const Bytes valid_overlay = block({{"f", "f"}}, ".\\App.exe");
  const Bytes blank_overlay = block({{"f", "f"}}, "  ");
  Bytes corrupt_overlay = valid_overlay;
  // The program path ends the block, so this swaps its final "e" for a byte that UTF-8 never uses.
  // The size stays the same, so the failure can't come from a length that no longer fits.
  corrupt_overlay.pop_back();
  corrupt_overlay.push_back(0xFF);  // executable no longer UTF-8
  const Bytes corrupt_builtin = {'k', 'o', 'r', 'v', 'a', 'l', 'i', 'n'};
  const Bytes empty;
  struct Case {
    const char* what;
    // nullopt means no overlay and is fine; an empty view is an overlay that is present and fails
    // to parse.
    std::optional<ByteView> overlay;
    ByteView builtin;
    const char* error;  // nullptr: success
  };
  // The checks run in the order overlay format, overlay program path, built-in format: a blank
  // overlay path is reported although the built-in block is corrupt as well.
  const Case cases[] = {
      {"corrupt overlay, valid built-in", ByteView(corrupt_overlay), kBuiltin, "KVPKG resource is invalid"},
      {"corrupt overlay, corrupt built-in", ByteView(corrupt_overlay), corrupt_builtin, "KVPKG resource is invalid"},
      {"present but empty overlay", ByteView(empty), kBuiltin, "KVPKG resource is invalid"},
      {"blank overlay executable, corrupt built-in", ByteView(blank_overlay), corrupt_builtin,
       "KVPKG resource has no executable"},
      {"valid overlay, corrupt built-in", ByteView(valid_overlay), corrupt_builtin, "bin file is not valid!"},
      {"no overlay, corrupt built-in", std::nullopt, corrupt_builtin, "bin file is not valid!"},
      {"no overlay, empty built-in", std::nullopt, empty, "bin file is not valid!"},
      {"valid overlay, valid built-in", ByteView(valid_overlay), kBuiltin, nullptr},
  };
  for (const Case& c : cases) {
    Result<Package> p = merge_packages(c.overlay, c.builtin);
    if (c.error) {
      ASSERT_FALSE(p.has_value()) << c.what;
      EXPECT_EQ(p.error().text, c.error) << c.what;
    } else {
      EXPECT_TRUE(p.has_value()) << c.what;
    }
  }
}

TEST(MergePackages, OverlayWithEntriesAndTheBuiltinExecutableKeepsItsOrder) {
  const Bytes overlay = block({{".\\readme.txt", "new readme"}}, ".\\App.exe");
  Result<Package> p = merge_packages(overlay, kBuiltin);
  ASSERT_TRUE(p.has_value()) << p.error().text;
  EXPECT_EQ(summary(*p), (std::vector<std::string>{".\\App.exe=app", ".\\assets\\Logo.png=logo", ".\\readme.txt=new readme"}));
  EXPECT_EQ(p->overlay_names, (std::vector<std::string>{".\\readme.txt"}));
}

// The bare stub's package (no entry, no program) carries no application, nor does one whose
// program path is blank; any other program path, and the stub with a package attached, do.
TEST(CarriesApplication, OnlyAPackageThatNamesAProgram) {
  struct Case {
    Bytes builtin;
    // The cases own their blocks, because merged entries point into them and the view passed to
    // merge_packages doesn't keep them alive.
    std::optional<Bytes> overlay;
    bool carries;
  };
  const Case cases[] = {
      {block({}, ""), std::nullopt, false},
      {block({{".\\readme.txt", "readme"}}, ""), std::nullopt, false},
      {block({}, " \t\xE3\x80\x80"), std::nullopt, false},  // ideographic space
      {kBuiltin, std::nullopt, true},
      {block({}, ""), block({{".\\App.exe", "app"}}, ".\\App.exe"), true},
      {block({}, " .\\App.exe"), std::nullopt, true},
  };
  for (const Case& c : cases) {
    const Result<Package> p =
        merge_packages(c.overlay ? std::optional<ByteView>(*c.overlay) : std::nullopt, c.builtin);
    // A blank program path is an error in an overlay but not in a built-in package, so every case
    // merges and carries_application alone tells them apart.
    ASSERT_TRUE(p.has_value()) << p.error().text;
    EXPECT_EQ(carries_application(*p), c.carries) << testing::PrintToString(p->executable);
  }
}

}  // namespace
}  // namespace korvalin
