// Helpers shared by the floor programs: the arguments as wide strings, one failure line,
// and the folder-creation and file-writing steps that every install has to do.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/console_win.h"
#include "common/md5.h"
#include "common/handle_win.h"
#include "common/text_win.h"
#include "launcher/command_line.h"

namespace korvalin::bench {

// The read size of the floors' digests.
constexpr DWORD DIGEST_CHUNK = 1u << 20;

// The user arguments of this process (program name dropped), split by the C runtime's rules.
inline std::vector<std::wstring> program_arguments() {
  const ArgumentVector args = split_command_line(reinterpret_cast<const char16_t*>(::GetCommandLineW()), u"");
  std::vector<std::wstring> out;
  for (const std::string& a : args.user_arguments) out.push_back(to_wide(a));
  return out;
}

// One line on standard error; returns the exit status of a failed floor run.
inline int fail(std::string_view what) {
  write_stderr(std::string(what) + "\n");
  return 2;
}

// Creates `folder` and every missing folder above it; failures show up at the file write.
inline void create_folders(const std::wstring& folder) {
  if (folder.empty() || ::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  const std::size_t slash = folder.find_last_of(L"\\/");
  if (slash != std::wstring::npos && slash > 0) create_folders(folder.substr(0, slash));
  ::CreateDirectoryW(folder.c_str(), nullptr);
}

// Creates or truncates `path` and writes `size` bytes in one go. False on any failure.
inline bool write_file(const std::wstring& path, const std::uint8_t* data, std::size_t size) {
  UniqueFile f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(f.get(), data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Reads `path` through `buffer` (of DIGEST_CHUNK bytes) and computes its MD5. False when
// the file cannot be opened or read.
inline bool digest_file(const std::wstring& path, std::uint8_t* buffer) {
  UniqueFile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!f) return false;
  Md5 md5;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(f.get(), buffer, DIGEST_CHUNK, &got, nullptr)) return false;
    if (got == 0) break;
    md5.update(buffer, got);
  }
  volatile std::uint8_t sink = md5.finish()[0];  // the digest is the work being measured
  (void)sink;
  return true;
}

// Digests every file below `folder`; false at the first folder or file that cannot be read.
inline bool digest_tree(const std::wstring& folder, std::uint8_t* buffer) {
  WIN32_FIND_DATAW found;
  UniqueFind find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!find) return false;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    const bool ok = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? digest_tree(path, buffer)
                                                                         : digest_file(path, buffer);
    if (!ok) return false;
  } while (::FindNextFileW(find.get(), &found));
  return true;
}

// Starts `program` without a console window and without waiting for it. False when it
// cannot be started.
inline bool start_program(const std::wstring& program) {
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
    return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace korvalin::bench
