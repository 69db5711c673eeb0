#include "common/read_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace korvalin {
namespace {

namespace fs = std::filesystem;

class ReadWholeFile : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("korvalin-read-file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path write(const std::string& name, const std::string& content) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path folder_;
};

TEST_F(ReadWholeFile, ContentUpToTheCap) {
  struct Case {
    std::string content;
    std::uint64_t limit;
    ReadFailure failure;
  };
  const Case cases[] = {
      {"", 0, ReadFailure::none},
      {"", 10, ReadFailure::none},
      {"abc", 3, ReadFailure::none},  // exactly the cap
      {"abc", 2, ReadFailure::too_large},
      {std::string(300 * 1024, 'x') + "end", 400 * 1024, ReadFailure::none},  // more than one read
      {std::string(300 * 1024, 'x'), 300 * 1024 - 1, ReadFailure::too_large},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path path = write("f" + std::to_string(n++), c.content);
    const WholeFile file = read_whole_file(path.c_str(), c.limit);
    EXPECT_EQ(file.failure, c.failure) << c.content.size() << " bytes, limit " << c.limit;
    if (c.failure == ReadFailure::none)
      EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.end()), c.content);
    else
      EXPECT_TRUE(file.bytes.empty());
  }
}

TEST_F(ReadWholeFile, MissingFileOrFolderCannotBeOpened) {
  const WholeFile missing = read_whole_file((folder_ / "missing").c_str(), 100);
  EXPECT_EQ(missing.failure, ReadFailure::cannot_open);
  EXPECT_NE(missing.os_error, 0u);
  const WholeFile folder = read_whole_file(folder_.c_str(), 100);
  EXPECT_EQ(folder.failure, ReadFailure::cannot_open);
  EXPECT_NE(folder.os_error, 0u);
}

#ifndef _WIN32
// A device has no size to check first: the count of bytes read stops it at the cap.
TEST_F(ReadWholeFile, EndlessDeviceStopsAtTheCap) {
  EXPECT_EQ(read_whole_file("/dev/zero", 1 << 20).failure, ReadFailure::too_large);
  EXPECT_EQ(read_whole_file("/dev/null", 0).failure, ReadFailure::none);
}
#endif

}  // namespace
}  // namespace korvalin
