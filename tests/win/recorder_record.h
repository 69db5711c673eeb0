// Reading what tests/programs/recorder wrote into its record.txt.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/module_win.h"

namespace korvalin::testing_support {

// What parse_record gathers from one record. A field whose line never came keeps its default, an
// empty string or nothing, and a hex field that cannot be decoded holds "<bad>", so a comparison
// in a test shows the difference.
struct RecorderRecord {
  std::string command_line;
  std::vector<std::string> argv;                    // as CommandLineToArgvW split it
  std::optional<std::string> set_foreground_window;  // nothing when unset
  std::optional<std::string> app_name;
  std::string stdin_kind, stdout_kind, stderr_kind;   // null, file, pipe, nul, console, char
  std::string stdout_write, stderr_write;             // ok or failed
};

// Parses a complete record ("end" as its last line); nothing when the text is not one.
inline std::optional<RecorderRecord> parse_record(const std::string& text);

// Waits up to `timeout_ms` for `path` to exist, then parses it.
inline std::optional<RecorderRecord> wait_for_record(const std::wstring& path, DWORD timeout_ms = 30000);

// The whole content of a file; nothing when it cannot be read.
inline std::optional<std::string> read_file(const std::wstring& path);

inline bool file_exists(const std::wstring& path);

// A fresh folder under the temporary folder holding a copy of recorder.exe (built beside
// the test program); removed with its content on destruction.
class RecorderFolder {
 public:
  RecorderFolder();
  ~RecorderFolder();
  // Not copyable because the destructor deletes the folder: a second owner of the same path would
  // lose its files when the first one went.
  RecorderFolder(const RecorderFolder&) = delete;
  RecorderFolder& operator=(const RecorderFolder&) = delete;

  const std::wstring& path() const { return dir_; }  // ends with a backslash
  std::wstring recorder() const { return dir_ + L"recorder.exe"; }
  std::wstring record() const { return dir_ + L"record.txt"; }
  std::wstring finished() const { return dir_ + L"finished.txt"; }

 private:
  std::wstring dir_;
};

namespace detail {

// Decodes an "x" followed by pairs of hex digits, so a valid field has an odd length: "x4142"
// gives "AB", "x414" gives nothing. A lone "x" is the empty string, which keeps an empty value
// apart from a missing field.
inline std::optional<std::string> unhex(const std::string& field) {
  if (field.empty() || field[0] != 'x' || field.size() % 2 != 1) return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < field.size(); i += 2) out += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace detail

// Splits each line into a key and up to three words; words that are not there read as empty, and
// lines with an unknown key are skipped.
inline std::optional<RecorderRecord> parse_record(const std::string& text) {
  RecorderRecord r;
  std::istringstream in(text);
  std::string line;
  bool ended = false;
  std::size_t argc = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, a, b, c;
    words >> key >> a >> b >> c;
    if (key == "cmdline") {
      r.command_line = detail::unhex(a).value_or("<bad>");
    } else if (key == "argc") {
      argc = std::stoul(a);
    } else if (key == "arg") {
      // The word in `a` is not used: an argument's place in argv comes from the order of the
      // lines.
      r.argv.push_back(detail::unhex(b).value_or("<bad>"));
    } else if (key == "env") {
      // "unset" cannot be mistaken for a value, since an encoded value starts with "x".
      std::optional<std::string> value = b == "unset" ? std::nullopt : std::optional(detail::unhex(b).value_or("<bad>"));
      (a == "SET_FOREGROUND_WINDOW" ? r.set_foreground_window : r.app_name) = value;
    } else if (key == "handle") {
      if (a == "stdin") r.stdin_kind = b;
      if (a == "stdout") r.stdout_kind = b, r.stdout_write = c;
      if (a == "stderr") r.stderr_kind = b, r.stderr_write = c;
    } else if (key == "end") {
      ended = true;
    }
  }
  // The argc line is checked against the arg lines: an argc of 3 followed by two of them gives
  // nothing.
  if (!ended || argc != r.argv.size()) return std::nullopt;
  return r;
}

inline std::optional<std::string> read_file(const std::wstring& path) {
  // All three sharing modes are granted so that the file can be opened while another handle still
  // has it open for writing, as RedirectedStdHandles does with its files.
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buf[4096];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  ::CloseHandle(h);
  return text;
}

inline bool file_exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Looks before it sleeps, so a timeout of 0 still checks once. A file that exists but cannot be
// opened yet is tried again after 50 ms, but the first text read is final, so the record has to be
// complete when it appears under this name.
inline std::optional<RecorderRecord> wait_for_record(const std::wstring& path, DWORD timeout_ms) {
  for (DWORD waited = 0; waited <= timeout_ms; waited += 50) {
    if (file_exists(path))
      if (std::optional<std::string> text = read_file(path)) return parse_record(*text);
    ::Sleep(50);
  }
  return std::nullopt;
}

inline RecorderFolder::RecorderFolder() {
  // Together with the process id this keeps the names of several folders apart: in process 1234
  // the first ends in "1234-0", the next in "1234-1".
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, temp);
  dir_ = std::wstring(temp) + L"korvalin-launch-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++) + L"\\";
  ::CreateDirectoryW(dir_.c_str(), nullptr);
  const std::wstring own = own_module_path().value_or(L"");
  // Keeps the folder part with its last separator. With an empty path find_last_of gives npos,
  // which wraps to 0 after the + 1, so the source is then plain "recorder.exe" in the current
  // folder.
  const std::wstring source = own.substr(0, own.find_last_of(L"\\/") + 1) + L"recorder.exe";
  ::CopyFileW(source.c_str(), recorder().c_str(), FALSE);
}

inline RecorderFolder::~RecorderFolder() {
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileW((dir_ + L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      // RemoveDirectoryW only removes an empty folder, so the files go first; "." and ".." are the
      // folder itself and its parent.
      if (name != L"." && name != L"..") ::DeleteFileW((dir_ + name).c_str());
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(dir_.c_str());
}


}  // namespace korvalin::testing_support
