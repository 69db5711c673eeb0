#include "common/read_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

// The bytes the test program holds on the heap, and the most it held since a test reset
// the peak: every operator new and delete of the program passes through here. Not under
// AddressSanitizer, whose own operator new checks every block.
#if !defined(__SANITIZE_ADDRESS__)
#define KORVALIN_COUNTS_ALLOCATIONS
namespace {
struct Allocations {
  std::atomic<std::size_t> held{0};
  std::atomic<std::size_t> peak{0};
};
constinit Allocations allocations;
// Before each block: its size, in room that keeps the block aligned.
constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t);
}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size + BLOCK_HEADER);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t held = allocations.held.fetch_add(size) + size;
  std::size_t peak = allocations.peak.load();
  while (held > peak && !allocations.peak.compare_exchange_weak(peak, held)) {
  }
  return static_cast<char*>(block) + BLOCK_HEADER;
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - BLOCK_HEADER;
  allocations.held.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
#endif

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

// `size` bytes that differ from their neighbours, so that a piece read out of place shows.
std::string numbered(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i % 251);
  return content;
}

TEST_F(ReadWholeFile, ContentUpToTheCap) {
  struct Case {
    std::size_t size;
    std::uint64_t limit;
    ReadFailure failure;
  };
  const Case cases[] = {
      {0, 0, ReadFailure::none},
      {0, 10, ReadFailure::none},
      {3, 3, ReadFailure::none},  // exactly the cap
      {3, 2, ReadFailure::too_large},
      {300 * 1024 + 3, 400 * 1024, ReadFailure::none},  // more than one read
      {300 * 1024, 300 * 1024, ReadFailure::none},
      {300 * 1024, 300 * 1024 - 1, ReadFailure::too_large},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string content = numbered(c.size);
    const fs::path path = write("f" + std::to_string(n++), content);
    const WholeFile file = read_whole_file(path.c_str(), c.limit);
    EXPECT_EQ(file.failure, c.failure) << c.size << " bytes, limit " << c.limit;
    if (c.failure == ReadFailure::none)
      EXPECT_TRUE(std::string(file.bytes.begin(), file.bytes.end()) == content)
          << c.size << " bytes, " << file.bytes.size() << " read";
    else
      EXPECT_TRUE(file.bytes.empty());
  }
}

#ifdef KORVALIN_COUNTS_ALLOCATIONS
// A file of many pieces is read into one buffer sized from the file: at no time is more
// held than the file and one piece (256 KiB), where growing a vector past a capacity of
// the file's size would hold three times the file while it moves.
TEST_F(ReadWholeFile, HoldsNoMoreThanTheFileAndOnePiece) {
  for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{3} << 20) + 12345}) {
    const std::string content = numbered(size);
    const fs::path path = write("f" + std::to_string(size), content);
    const std::size_t before = allocations.held.load();
    allocations.peak.store(before);
    const WholeFile file = read_whole_file(path.c_str(), std::uint64_t{1} << 30);
    const std::size_t peak = allocations.peak.load() - before;
    ASSERT_EQ(file.failure, ReadFailure::none);
    EXPECT_TRUE(std::string(file.bytes.begin(), file.bytes.end()) == content);
    EXPECT_GE(peak, size);
    EXPECT_LE(peak, size + 256 * 1024) << size << " bytes";
  }
}
#endif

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
