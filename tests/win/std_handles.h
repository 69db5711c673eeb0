// The Win32 tests' capture of this process's standard handles.
#pragma once

#include <windows.h>

#include <string>

#include "recorder_record.h"

namespace korvalin::testing_support {

// Points this process's three standard handles at the files `prefix` + "in.txt", "out.txt"
// and "err.txt" for its lifetime (what the code under test writes, and what a child it
// starts inherits), then puts the old ones back.
class RedirectedStdHandles {
 public:
  explicit RedirectedStdHandles(const std::wstring& prefix)
      : out_path_(prefix + L"out.txt"), err_path_(prefix + L"err.txt") {
    const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    const std::wstring paths[3] = {prefix + L"in.txt", out_path_, err_path_};
    for (int i = 0; i < 3; ++i) {
      saved_[i] = ::GetStdHandle(which[i]);
      // Shared for writing, so that a child's inherited duplicate can write too.
      files_[i] = ::CreateFileW(paths[i].c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      ::SetStdHandle(which[i], files_[i]);
    }
  }
  ~RedirectedStdHandles() {
    const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
      ::SetStdHandle(which[i], saved_[i]);
      if (files_[i] != INVALID_HANDLE_VALUE) ::CloseHandle(files_[i]);
    }
  }
  RedirectedStdHandles(const RedirectedStdHandles&) = delete;
  RedirectedStdHandles& operator=(const RedirectedStdHandles&) = delete;

  // Everything written so far.
  std::string out() const { return read_file(out_path_).value_or("<unreadable>"); }
  std::string err() const { return read_file(err_path_).value_or("<unreadable>"); }
  // The same, and the file emptied for what comes next.
  std::string take_out() { return take(files_[1], out_path_); }
  std::string take_err() { return take(files_[2], err_path_); }

 private:
  static std::string take(HANDLE h, const std::wstring& path) {
    std::string text = read_file(path).value_or("<unreadable>");
    ::SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    ::SetEndOfFile(h);
    return text;
  }
  std::wstring out_path_, err_path_;
  HANDLE saved_[3];
  HANDLE files_[3];
};

}  // namespace korvalin::testing_support
