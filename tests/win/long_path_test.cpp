// The installer's file operations on paths past MAX_PATH (through the `\\?\` form of their
// full path) and on read-only files, inside this test process on a scratch folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "installer/files_win.h"

namespace korvalin {
namespace {

// A fresh folder under the temporary folder, deleted at the end.
class Scratch {
 public:
  Scratch() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    static int counter = 0;
    path_ = std::wstring(temp, n) + L"kv-long-path-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    (void)delete_tree(path_);
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~Scratch() { (void)delete_tree(path_); }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

std::string content_of(const std::wstring& path) { return read_whole_text(path, UINT64_MAX).value_or("<missing>"); }

bool is_read_only(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(long_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

TEST(LongPath, TheVerbatimFormOfTheFullPath) {
  EXPECT_EQ(long_path(L"C:\\a\\.\\b\\..\\c.txt"), L"\\\\?\\C:\\a\\c.txt");
  EXPECT_EQ(long_path(L"C:/a//b/c.txt"), L"\\\\?\\C:\\a\\b\\c.txt");
  EXPECT_EQ(long_path(L"C:\\a\\name. "), L"\\\\?\\C:\\a\\name");  // trimmed as Windows trims it
  EXPECT_EQ(long_path(L"\\\\server\\share\\.\\x"), L"\\\\?\\UNC\\server\\share\\x");
  EXPECT_EQ(long_path(L"\\\\?\\C:\\as\\it\\is"), L"\\\\?\\C:\\as\\it\\is");
  EXPECT_EQ(long_path(L"\\\\.\\COM1"), L"\\\\.\\COM1");  // a device keeps its form
  wchar_t current[MAX_PATH + 1];
  const DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, current);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(long_path(L"x.txt"), join_path(L"\\\\?\\" + std::wstring(current, n), L"x.txt"));
}

// Every operation, on a file whose full path is over 300 characters long.
TEST(LongPath, EveryOperationWorksPastMaxPath) {
  const Scratch scratch;
  std::wstring folder = scratch.path() + L"\\app";
  std::vector<std::string> parts;
  while (folder.size() < 300) {
    parts.push_back("folder-" + std::to_string(parts.size()) + "-" + std::string(40, 'x'));
    folder = join_path(folder, std::wstring(parts.back().begin(), parts.back().end()));
  }
  const std::wstring file = folder + L"\\file.txt";
  ASSERT_GT(file.size(), 300u);
  ASSERT_TRUE(create_folder_chain(scratch.path() + L"\\app"));
  ASSERT_TRUE(create_folders_below(scratch.path() + L"\\app", parts, parts.size() - 1));
  ASSERT_TRUE(create_folder_chain(folder));
  ASSERT_EQ(query_path(folder), PathKind::folder);
  ASSERT_TRUE(write_whole_file(file, std::string_view("old")));
  EXPECT_EQ(query_path(file), PathKind::file);
  EXPECT_EQ(read_file_head(file, 2), std::optional<std::string>("ol"));
  DigestReader reader;
  const auto digests = existing_file_digest_texts(reader, {file, folder + L"\\missing.txt"});
  EXPECT_EQ(digests[0], std::optional<std::string>("149603e6c03516362a8da23f624db945"));  // MD5 of "old"
  EXPECT_EQ(digests[1], std::nullopt);
  EXPECT_TRUE(folder_has_entries(folder));

  ASSERT_TRUE(write_whole_file(folder + L"\\new.tmp", std::string_view("new")));
  EXPECT_TRUE(replace_file(folder + L"\\new.tmp", file));
  EXPECT_EQ(content_of(file), "new");
  EXPECT_TRUE(delete_file(file));
  EXPECT_EQ(query_path(file), PathKind::missing);

  ASSERT_TRUE(write_whole_file(file, std::string_view("x")));
  ASSERT_TRUE(empty_folder(scratch.path() + L"\\app", L""));
  EXPECT_FALSE(folder_has_entries(scratch.path() + L"\\app"));
  ASSERT_TRUE(write_whole_file(scratch.path() + L"\\app\\top.txt", std::string_view("x")));
  ASSERT_TRUE(delete_tree(scratch.path() + L"\\app"));
  EXPECT_EQ(query_path(scratch.path() + L"\\app"), PathKind::missing);
}

// Windows refuses to rename over a read-only file or to delete one (Wine, run as root, does
// not); the installer replaces and removes its own files all the same, and a replacement or
// removal that fails leaves the file read-only.
TEST(ReadOnlyFiles, ReplacedAndDeletedYetKeptReadOnlyWhenThatFails) {
  const Scratch scratch;
  const std::wstring target = scratch.path() + L"\\target.txt";
  const std::wstring source = scratch.path() + L"\\source.txt";
  ASSERT_TRUE(write_whole_file(target, std::string_view("old")));
  ASSERT_TRUE(write_whole_file(source, std::string_view("new")));
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(is_read_only(target));

  // Held open without delete sharing: neither can succeed.
  const HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ::SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(replace_file(source, target));
  EXPECT_NE(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(is_read_only(target));
  ::SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(delete_file(target));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(is_read_only(target));
  ::CloseHandle(held);
  EXPECT_EQ(content_of(target), "old");
  EXPECT_EQ(content_of(source), "new");

  EXPECT_TRUE(replace_file(source, target));
  EXPECT_EQ(content_of(target), "new");
  EXPECT_EQ(query_path(source), PathKind::missing);
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(delete_file(target));
  EXPECT_EQ(query_path(target), PathKind::missing);
}

}  // namespace
}  // namespace korvalin
