#include "installer/safe_path.h"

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
      {"a..", {"a.."}},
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
