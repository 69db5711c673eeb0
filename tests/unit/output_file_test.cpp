#include "pack/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/utf.h"
#include "platform/platform.h"

namespace korvalin {
namespace {

namespace fs = std::filesystem;

std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The temporary's name keeps within 255 bytes of UTF-8 and cuts the target's name only
// between characters, whatever their length; a name that fits is kept whole.
TEST(TemporaryFileName, KeepsWithin255BytesAndCutsBetweenCharacters) {
  const std::string suffix = ".kvpack-123456-7.tmp";  // 20 bytes: 234 left for the name
  const struct {
    const char* what;
    std::string name;
    std::string kept;  // of the name
  } cases[] = {
      {"a short name", "pkg.kvpkg", "pkg.kvpkg"},
      {"a name that just fits", repeat("a", 234), repeat("a", 234)},
      {"250 ASCII bytes", repeat("b", 250), repeat("b", 234)},
      {"255 ASCII bytes", repeat("c", 255), repeat("c", 234)},
      {"two-byte characters, cut between them", repeat("\xC3\xA9", 125), repeat("\xC3\xA9", 117)},
      {"two-byte characters after one ASCII byte", "x" + repeat("\xC3\xA9", 124), "x" + repeat("\xC3\xA9", 116)},
      {"three-byte characters", repeat("\xE2\x82\xAC", 83), repeat("\xE2\x82\xAC", 78)},
      {"four-byte characters (a pair of surrogates in UTF-16)", repeat("\xF0\x9F\x98\x80", 62),
       repeat("\xF0\x9F\x98\x80", 58)},
      {"four-byte characters after two ASCII bytes", "xy" + repeat("\xF0\x9F\x98\x80", 62),
       "xy" + repeat("\xF0\x9F\x98\x80", 58)},
  };
  for (const auto& c : cases) {
    const fs::path::string_type name = path_from_argument(c.name).native();
    const std::string got = utf8_of(fs::path(temporary_file_name(name, suffix)));
    EXPECT_EQ(got, "." + c.kept + suffix) << c.what;
    EXPECT_LE(got.size(), TEMPORARY_NAME_MAX) << c.what;
    EXPECT_TRUE(is_valid_utf8(got)) << c.what;
  }
}

// An output file whose name takes 250 bytes is written and committed.
TEST(OutputFile, WritesATargetWithA250ByteName) {
  const fs::path folder = fs::temp_directory_path() / ("kvpack-output-test-" + std::to_string(process_id()));
  fs::remove_all(folder);
  ASSERT_TRUE(fs::create_directories(folder));
  for (const std::string& name : {repeat("n", 246) + ".exe", repeat("\xCE\xB1", 123) + ".exe"}) {
    ASSERT_EQ(name.size(), 250u);
    const fs::path target = folder / path_from_argument(name);
    const std::string content = "content of " + name.substr(0, 8);
    const std::optional<std::string> error =
        write_output_file(target, ByteView(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    ASSERT_FALSE(error) << *error;
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "no temporary left";
  fs::remove_all(folder);
}

std::size_t entry_count(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The check every command makes of its output before any work: each mistake is one line
// naming the target and the fix, and a writable target passes; either way nothing is left
// in the folder.
TEST(OutputProblem, NamesTheFixAndLeavesNothingBehind) {
  const fs::path folder = fs::temp_directory_path() / ("kvpack-output-check-" + std::to_string(process_id()));
  fs::remove_all(folder);
  ASSERT_TRUE(fs::create_directories(folder / "a-folder"));
  std::ofstream(folder / "a-file.txt") << "a file";
  std::ofstream(folder / "earlier.kvpkg") << "an earlier output";
  const fs::path missing_here = path_from_argument("kvpack-no-such-folder-" + std::to_string(process_id()));
  const struct {
    const char* what;
    fs::path target;
    std::string reason;  // the text after "cannot write <target>: ", empty when it passes
  } cases[] = {
      {"a new file", folder / "new.kvpkg", ""},
      {"an earlier output", folder / "earlier.kvpkg", ""},
      {"a missing folder", folder / "missing" / "out.kvpkg",
       "the folder " + path_for_message(folder / "missing") + " does not exist (make it first)"},
      {"a missing folder below a missing folder", folder / "m1" / "m2" / "out.kvpkg",
       "the folder " + path_for_message(folder / "m1" / "m2") + " does not exist (make it first)"},
      {"a missing relative folder", missing_here / "out.kvpkg",
       "the folder " + path_for_message(missing_here) + " does not exist (make it first)"},
      {"a folder", folder / "a-folder", "it is a folder (name a file inside it)"},
      {"below a file", folder / "a-file.txt" / "out.kvpkg", path_for_message(folder / "a-file.txt") + " is not a folder"},
      {"below a file, two deep", folder / "a-file.txt" / "sub" / "out.kvpkg",
       path_for_message(folder / "a-file.txt") + " is not a folder"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> problem = output_problem(c.target);
    if (c.reason.empty()) {
      EXPECT_FALSE(problem) << c.what << ": " << *problem;
    } else {
      ASSERT_TRUE(problem) << c.what;
      EXPECT_EQ(*problem, "cannot write " + path_for_message(c.target) + ": " + c.reason) << c.what;
    }
    EXPECT_EQ(entry_count(folder), 3u) << c.what << ": nothing made, nothing removed";
    EXPECT_EQ(entry_count(folder / "a-folder"), 0u) << c.what;
  }
  EXPECT_FALSE(fs::exists(missing_here));
  {
    std::ifstream in(folder / "earlier.kvpkg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier output");
  }  // closed: Windows removes no open file
  fs::remove_all(folder);
}

// A folder that refuses new files. Root and Windows (where a folder's read-only attribute
// does not stop new files) write there all the same: the case is then skipped, and
// tests/kvpack/outputs_test.sh checks it with the right to override permissions dropped.
TEST(OutputProblem, NamesAFolderThatCannotBeWrittenTo) {
  const fs::path folder = fs::temp_directory_path() / ("kvpack-output-read-only-" + std::to_string(process_id()));
  fs::remove_all(folder);
  ASSERT_TRUE(fs::create_directories(folder));
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const bool writable = static_cast<bool>(std::ofstream(folder / "probe"));
  std::optional<std::string> problem;
  if (!writable) problem = output_problem(folder / "out.kvpkg");
  std::error_code ignored;
  fs::remove(folder / "probe", ignored);
  fs::permissions(folder, fs::perms::owner_all);
  const std::size_t left = entry_count(folder);
  fs::remove_all(folder);
  if (writable) GTEST_SKIP() << "this user may write into a read-only folder";
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "cannot write " + path_for_message(folder / "out.kvpkg") + ": the folder " +
                          path_for_message(folder) +
                          " cannot be written to (write the output elsewhere, or allow writing there)");
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace korvalin
