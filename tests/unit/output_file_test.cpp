#include "output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/utf.h"
#include "platform.h"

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

}  // namespace
}  // namespace korvalin
