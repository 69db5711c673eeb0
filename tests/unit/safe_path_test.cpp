#include "package/safe_path.h"

#include <gtest/gtest.h>

#include "installer/app_folder.h"

namespace korvalin {
namespace {

TEST(SafePath, RefusesNamesThatLeaveTheFolderOrNameADevice) {
  const std::string_view hostile[] = {
      "..",
      "..\\x",
      ".\\..\\x",
      "a\\..\\..\\x",
      "a/../b",          // even when it would come back inside
      "a\\b\\..",
      "\\x",             // root
      "/x",
      "\\",
      "\\\\server\\share\\x",  // UNC
      "//server/share/x",
      "\\\\.\\C:\\x",          // device namespace
      "\\\\.\\PhysicalDrive0",
      "\\\\?\\C:\\x",          // verbatim
      "\\\\?\\UNC\\server\\share\\x",
      "\\?" "?\\C:\\x",         // NT object namespace
      "C:x",                   // drive-relative
      "C:\\x",
      "c:/x",
      "C:",
      "a\\b:c",                // a ':' anywhere in a component
      "file.txt:stream",
      "x::$DATA",
      "...",                   // names Windows shortens to nothing
      "... ",
      ". .",
      ". ",
      " ",
      "a\\ .\\b",
      "a\\....\\b",
      "CON",                   // reserved device names
      "con.txt",
      "a\\NUL",
      "nul.",
      "Nul .tar.gz",
      "aux ",
      "PRN .txt",
      "Com1.log",
      "lpt9",
      "LPT1\\x",
      "COM\xC2\xB9",            // superscript digits count as port numbers
      "lpt\xC2\xB2.txt",
      "Com\xC2\xB3 .log",
      "CONIN$",                // console buffers
      "a\\conout$.txt",
      std::string_view("a\0.txt", 6),  // control characters: a NUL ends the path early
      std::string_view("..\\\0.exe", 8),
      "notes\nfile = userdata.db",       // a line break would add a record to meta.toml
      "a\rb",
      "tab\there",
      "\x1F",
      "a<b", "a>b", "say\"hi\"", "a|b", "what?.txt", "st*r.txt",  // what Windows cannot hold
      "dir\\a?\\b",
      "notes.txt.",            // a trailing dot: Windows drops it, "notes.txt" is that file
      "a..",
      "dir.\\x.txt",
      " lead.txt",             // White_Space at either end: dropped or trimmed
      "trail.txt ",
      "dir \\x.txt",
      "x\\ y.txt",
      "nbsp\xC2\xA0",            // U+00A0
      "\xC2\xA0nbsp",
      "ideographic\xE3\x80\x80",  // U+3000
      "\xE2\x80\x80" "en-quad",     // U+2000
      "nel\xC2\x85",             // U+0085, a C1 control that is White_Space
      "meta.toml",             // the launcher's own names, in any letter case
      ".\\meta.toml",
      "./META.TOML",
      "Meta.Toml\\x.txt",        // a folder of that name at the top is refused too
      "~korvalin-meta.tmp",
      "~KORVALIN-Meta.TMP\\x",
      "korvalin.log",
      ".\\KORVALIN.LOG",
      "Korvalin.Log\\x.txt",
      "~korvalin-partial.tmp",
      "a\\b\\~Korvalin-Partial.tmp",  // the partial file in any folder
      "~korvalin-partial.tmp\\x.txt",
      "a\\~KORVALIN-PARTIAL.TMP\\x.txt",
  };
  for (const std::string_view name : hostile)
    EXPECT_EQ(safe_relative_components(name), std::nullopt) << testing::PrintToString(name);
}

TEST(SafePath, KeepsOrdinaryNamesAndPassesOverDotComponents) {
  using Parts = std::vector<std::string>;
  struct Case {
    std::string_view name;
    Parts parts;
  };
  const Case cases[] = {
      {"", {}},
      {".", {}},
      {".\\", {}},
      {".\\.\\", {}},
      {".\\Brindlecastor.exe", {"Brindlecastor.exe"}},
      {".\\assets\\images\\logo.png", {"assets", "images", "logo.png"}},
      {"./a//b/", {"a", "b"}},
      {"a\\.\\b", {"a", "b"}},
      {"a..b", {"a..b"}},      // two dots inside a longer component
      {"..a", {"..a"}},
      {".hidden", {".hidden"}},
      {"x y\\z", {"x y", "z"}},
      {"console.txt", {"console.txt"}},
      {"com0", {"com0"}},
      {"com10", {"com10"}},
      {"lpt", {"lpt"}},
      {"nul1.txt", {"nul1.txt"}},
      {"con-x", {"con-x"}},
      {"com\xC2\xB4", {"com\xC2\xB4"}},  // an acute accent is no digit
      {"com\xC2\xB9\xC2\xB9", {"com\xC2\xB9\xC2\xB9"}},
      {"conin$x", {"conin$x"}},
      {"\xC3\xA9t\xC3\xA9\\\xE6\x97\xA5.txt", {"\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5.txt"}},
      {"a\xC2\xA0" "b", {"a\xC2\xA0" "b"}},  // White_Space inside a component
      {".hidden.txt", {".hidden.txt"}},
      {"a\\meta.toml", {"a", "meta.toml"}},  // the launcher's top-level names below the top
      {"a\\~korvalin-meta.tmp", {"a", "~korvalin-meta.tmp"}},
      {"meta.toml.bak", {"meta.toml.bak"}},
      {"a\\korvalin.log", {"a", "korvalin.log"}},
      {"korvalin.log.1", {"korvalin.log.1"}},
      {"meta.tom", {"meta.tom"}},
      {"~korvalin-partial.tmp.txt", {"~korvalin-partial.tmp.txt"}},
      {"korvalin-partial.tmp", {"korvalin-partial.tmp"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(safe_relative_components(c.name), std::optional<Parts>(c.parts)) << testing::PrintToString(c.name);
}

// What may be recorded in meta.toml or started as the program: a safe name below the folder,
// not the folder itself.
TEST(SafePath, NamesAFileInsideOnlyBelowTheFolder) {
  EXPECT_TRUE(names_file_inside(".\\App.exe"));
  EXPECT_TRUE(names_file_inside("bin/App.exe"));
  for (const std::string_view name : {"", ".", ".\\", "..\\App.exe", "C:\\App.exe", "a\nb"})
    EXPECT_FALSE(names_file_inside(name)) << testing::PrintToString(name);
}

// The program path only has to stay inside the folder and name a file: a component of
// blanks and one dot is the folder itself, as Windows drops trailing dots and blanks.
TEST(SafePath, FollowedPathsStayInsideTheFolder) {
  using Parts = std::vector<std::string>;
  struct Case {
    std::string_view name;
    std::optional<Parts> parts;
  };
  const Case cases[] = {
      {" .\\App.exe", Parts{"App.exe"}},
      {". \\App.exe", Parts{"App.exe"}},
      {" \\App.exe", Parts{"App.exe"}},
      {"bin\\ . \\App.exe", Parts{"bin", "App.exe"}},
      {".\\App.exe", Parts{"App.exe"}},
      {"App.exe.", Parts{"App.exe."}},           // Windows drops the dot: still inside
      {"a<b>.exe", Parts{"a<b>.exe"}},           // names no file Windows holds, but inside
      {"meta.toml", Parts{"meta.toml"}},         // reserved for writing only
      {" .\\", Parts{}},                         // the folder itself
      {".. \\App.exe", std::nullopt},           // two dots could become `..`
      {" ..\\App.exe", std::nullopt},
      {". .\\App.exe", std::nullopt},
      {"...\\App.exe", std::nullopt},
      {"..\\App.exe", std::nullopt},
      {"C:\\App.exe", std::nullopt},
      {"\\App.exe", std::nullopt},
      {"App.exe:stream", std::nullopt},
      {".\\CON.exe", std::nullopt},
      {"a\nb.exe", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(followed_relative_components(c.name), c.parts) << testing::PrintToString(c.name);
  EXPECT_TRUE(program_path_inside(" .\\App.exe"));
  EXPECT_FALSE(names_file_inside(" .\\App.exe"));  // never written or recorded under that name
  for (const std::string_view name : {"", " .", " .\\", ".. \\App.exe", "..\\App.exe"})
    EXPECT_FALSE(program_path_inside(name)) << testing::PrintToString(name);
}

// Windows compares names by upper-casing each UTF-16 code unit alone.
TEST(WindowsNameKey, AlikeAsWindowsComparesNames) {
  const std::pair<std::string_view, std::string_view> alike[] = {
      {"README.txt", "readme.txt"},
      {".\\Docs\\Readme.TXT", "docs/readme.txt"},
      {"a\\.\\b", "a//b"},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\\a.txt", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83\\a.txt"},  // ΟΔΟΣ, οδοσ
      {"\xCF\x82", "\xCF\x83"},                    // ς, σ
      {"\xCF\x82", "\xCE\xA3"},                    // ς, Σ
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // été, ÉTÉ
  };
  for (const auto& [a, b] : alike)
    EXPECT_EQ(windows_name_key(a), windows_name_key(b)) << testing::PrintToString(a) << " " << testing::PrintToString(b);
  const std::pair<std::string_view, std::string_view> apart[] = {
      {"stra\xC3\x9F" "e", "strasse"},             // ß, ss
      {"\xC4\xB0", "i"},                          // U+0130 has no simple upper-case partner
      {"\xE2\x84\xAA", "k"},                      // the Kelvin sign is no K for Windows
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // beyond the BMP: surrogates stay
      {"a/b", "ab"},
      {"a.txt", "a.txt."},
  };
  for (const auto& [a, b] : apart)
    EXPECT_NE(windows_name_key(a), windows_name_key(b)) << testing::PrintToString(a) << " " << testing::PrintToString(b);
  EXPECT_EQ(windows_name_key(".\\a\\b.txt"), u"A/B.TXT");
}

TEST(WindowsNameClashes, PairsAlikeNamesAndFilesInTheWayOfFolders) {
  using Clashes = std::vector<WindowsNameClash>;
  struct Case {
    std::vector<std::string> names;
    Clashes clashes;
  };
  const Case cases[] = {
      {{"a.txt", "b.txt", "c\\d.txt"}, {}},
      {{"README.txt", "readme.txt"}, {{0, 1, false}}},
      {{"x", ".\\README.txt", "x2", "readme.TXT"}, {{1, 3, false}}},
      {{"a", "A", ".\\a"}, {{0, 1, false}, {0, 2, false}}},  // each paired with the first
      {{"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\\a.txt", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\\a.txt"}, {{0, 1, false}}},
      {{"Docs", "docs\\x.txt"}, {{0, 1, true}}},
      {{"docs\\x.txt", "Docs"}, {{1, 0, true}}},             // the file first, in either order
      {{"Docs", "docs-1", "docs.txt", "DOCS\\a\\b.txt", "docs\\c"}, {{0, 3, true}}},
      {{"a\\b", "a\\b\\c", "a\\bc"}, {{0, 1, true}}},
      {{"a\\b", "a"}, {{1, 0, true}}},
      {{"a\\x", "a\\y", "b"}, {}},                          // a folder shared is fine
  };
  for (const Case& c : cases)
    EXPECT_EQ(windows_name_clashes(c.names), c.clashes) << testing::PrintToString(c.names);
}

TEST(SplitWindowsPath, PrefixesRootsAndComponents) {
  struct Case {
    std::string_view path;
    std::string_view prefix;
    bool rooted;
    std::size_t components;
  };
  const Case cases[] = {
      {"a/b", "", false, 2},
      {"/a", "", true, 1},
      {"C:", "C:", false, 0},
      {"C:a", "C:", false, 1},
      {"C:/a", "C:", true, 1},
      {"1:/a", "", false, 2},  // only a letter makes a drive
      {"//server/share/a", "//server/share", true, 1},
      {"//server/share", "//server/share", false, 0},
      {"//./COM1", "//./COM1", false, 0},
      {"//?/C:/a/b", "//?/C:", true, 2},
      {"/?" "?/C:/a", "", true, 3},
  };
  for (const Case& c : cases) {
    const SplitPath split = split_windows_path(c.path);
    EXPECT_EQ(split.prefix, c.prefix) << c.path;
    EXPECT_EQ(split.rooted, c.rooted) << c.path;
    EXPECT_EQ(split.components.size(), c.components) << c.path;
  }
}

TEST(AppFolderName, StemTrimmedAndLowerCasedWithAFallback) {
  struct Case {
    std::string_view executable;
    std::string_view folder;
  };
  const Case cases[] = {
      {".\\Brindlecastor.exe", "brindlecastor"},
      {".\\  My App .exe", "my app"},
      {".\\\xE3\x80\x80Tab X\xC2\xA0.exe", "tab x"},  // Unicode white space at both ends only
      {"dir\\sub\\Tool", "tool"},
      {"dir/App.EXE/.", "app"},                          // a trailing `.` is passed over
      {"a.b.c", "a.b"},
      {".\\.exe", ".exe"},                               // only an extension: the whole name
      {".\\app. .exe", "app."},
      {"C:tool.exe", "tool"},
      {"\\\\server\\share\\x.exe", "x"},
      {"\\\\?\\C:\\dir\\Y.exe", "y"},
      {".\\\xC3\x84PFEL.exe", "\xC3\xA4pfel"},
      {".\\\xC4\xB0.exe", "i\xCC\x87"},                  // U+0130 lower-cases to two code points
      // No file name, or nothing left of it.
      {"", "Brindlecastor"},
      {".", "Brindlecastor"},
      {"\\", "Brindlecastor"},
      {"C:", "Brindlecastor"},
      {"C:\\", "Brindlecastor"},
      {"\\\\server\\share", "Brindlecastor"},
      {"a\\..", "Brindlecastor"},
      {".\\   .exe", "Brindlecastor"},
      {".\\\xE3\x80\x80.exe", "Brindlecastor"},
      // Stems that Windows would read as Local AppData itself or its parent.
      {".\\..exe", "Brindlecastor"},
      {".\\...exe", "Brindlecastor"},
      {".\\. ..exe", "Brindlecastor"},
      {".\\ . .exe", "Brindlecastor"},
      {".\\.. .exe", "Brindlecastor"},
      {".\\.....exe", "Brindlecastor"},
      // A ':' would name a stream or a drive.
      {"ab:c.exe", "Brindlecastor"},
      {"x\\a:b", "Brindlecastor"},
      // Control characters, and names Windows opens as devices.
      {".\\Tab\tX.exe", "Brindlecastor"},
      {std::string_view("..\\\0.exe", 8), "Brindlecastor"},
      {".\\a\nb.exe", "Brindlecastor"},
      {".\\CON.exe", "Brindlecastor"},
      {".\\Com1.exe", "Brindlecastor"},
  };
  for (const Case& c : cases) EXPECT_EQ(app_folder_name(c.executable), c.folder) << testing::PrintToString(c.executable);
}

}  // namespace
}  // namespace korvalin
