/*
 * Builds small packages in memory, lays one over another with merge_over_resource, and checks the
 * outcome both as readable text and as bytes. The byte check compares two routes from the same
 * merged entries: the pieces from package_pieces joined end to end, and a fresh write_package of
 * copied entries. A second test covers resources that the merge must refuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/attach.h"
#include "package/package.h"

namespace korvalin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The digest is a filler of the right length, not a real MD5: the content's first character 32
// times, so "app" gets 32 times 'a', and empty content gets 32 zeros.
PackageEntryData entry(std::string name, std::string content) {
  // The streams are never decoded here: any bytes stand for one.
  return {std::move(name), Bytes(content.begin(), content.end()), std::string(32, content.empty() ? '0' : content[0])};
}

Bytes package(const std::vector<PackageEntryData>& entries, std::string_view executable) {
  return *write_package(entries, executable);
}

Bytes flat(const PackagePieces& pieces) {
  Bytes out;
  for (const ByteView p : pieces.pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// "name=content" of every entry, and the program.
std::string shown(const Package& merged) {
  std::string text;
  for (const PackageEntry& e : merged.entries)
    text += e.name + "=" + std::string(e.data.begin(), e.data.end()) + ";";
  return text + "program " + merged.executable;
}

// The launcher's merge rule with the package over the resource, and the merged resource's
// bytes written from pieces: the same bytes as the merged package written whole, with the
// untouched records of each package one piece of it.
TEST(AttachMerge, MergesByTheLaunchersRuleAndWritesTheSameBytesFromPieces) {
  const Bytes resource = package({entry(".\\bin\\App.exe", "app"), entry(".\\Docs", "docs"),
                                  entry(".\\settings.ini", "default")},
                                 ".\\bin\\App.exe");
  struct Case {
    const char* what;
    Bytes package;
    const char* merged;
    std::size_t replaced;
  };
  // The expected texts also fix the order: surviving resource entries first, in their old order,
  // then the package's own. "./docs" replaces ".\Docs", so slash direction and letter case don't
  // matter in matching, and a program of blanks counts as none. In the last case the package has
  // no entry for .\Tool.exe, so the resource's App.exe entry takes that name and nothing counts as
  // replaced.
  const Case cases[] = {
      {"a file in other letter case replaced, one added, the program kept",
       package({entry(".\\SETTINGS.INI", "contoso"), entry(".\\licence.txt", "lic")}, ".\\bin\\App.exe"),
       ".\\bin\\App.exe=app;.\\Docs=docs;.\\SETTINGS.INI=contoso;.\\licence.txt=lic;program .\\bin\\App.exe", 1},
      {"no program: the resource's", package({entry("./docs", "new docs")}, " \t"),
       ".\\bin\\App.exe=app;.\\settings.ini=default;./docs=new docs;program .\\bin\\App.exe", 1},
      {"a program of its own replaces the relabelled one",
       package({entry(".\\Other.exe", "other")}, ".\\Other.exe"),
       ".\\Docs=docs;.\\settings.ini=default;.\\Other.exe=other;program .\\Other.exe", 1},
      {"another program path relabels the resource's program", package({}, ".\\Tool.exe"),
       ".\\Tool.exe=app;.\\Docs=docs;.\\settings.ini=default;program .\\Tool.exe", 0},
  };
  for (const Case& c : cases) {
    const Result<MergedResource> merge = merge_over_resource(c.package, resource);
    // A failed assertion leaves the whole test, so the merge is not dereferenced below and later
    // cases don't run.
    ASSERT_TRUE(merge) << c.what << ": " << merge.error().text;
    EXPECT_EQ(shown(merge->merged), c.merged) << c.what;
    EXPECT_EQ(merge->replaced, c.replaced) << c.what;

    const std::optional<PackagePieces> pieces = package_pieces(merge->merged);
    ASSERT_TRUE(pieces) << c.what;
    std::vector<PackageEntryData> whole;
    for (const PackageEntry& e : merge->merged.entries)
      whole.push_back({e.name, Bytes(e.data.begin(), e.data.end()), std::string(e.md5_hex)});
    const Bytes expected = package(whole, merge->merged.executable);
    EXPECT_EQ(flat(*pieces), expected) << c.what;
    EXPECT_EQ(pieces->size, expected.size()) << c.what;
    // Untouched records are views of their package, not copies.
    for (const PackageEntry& e : merge->merged.entries) {
      if (e.name == ".\\Tool.exe") continue;  // relabelled: its head is written anew
      // The entry's whole data must lie inside a single piece, compared by address, so equal bytes
      // held elsewhere would not pass.
      bool viewed = false;
      for (const ByteView p : pieces->pieces)
        viewed = viewed || (e.data.data() >= p.data() && e.data.data() + e.data.size() <= p.data() + p.size());
      EXPECT_TRUE(viewed) << c.what << ": " << e.name;
    }
  }
}

TEST(AttachMerge, RefusesAResourceThatIsNoPackageOrNamesNoProgram) {
  const Bytes package_bytes = package({entry(".\\a.txt", "a")}, ".\\App.exe");
  const Bytes not_a_package = {'k', 'o', 'r', 'v'};
  // The App.exe entry is there, but a program of two blanks doesn't name it.
  const Bytes no_program = package({entry(".\\App.exe", "app")}, "  ");
  EXPECT_FALSE(merge_over_resource(package_bytes, not_a_package));
  const Result<MergedResource> blank = merge_over_resource(package_bytes, no_program);
  // Must stop here on an unexpected success, since the next line reads the error.
  ASSERT_FALSE(blank);
  EXPECT_NE(blank.error().text.find("names no program"), std::string::npos) << blank.error().text;
}

}  // namespace
}  // namespace korvalin
