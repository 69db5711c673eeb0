// Helpers shared by the floor programs: the arguments as wide strings, one failure line,
// and the folder-creation and file-writing steps that every install has to do.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/console_win.h"
#include "common/handle_win.h"
#include "common/text_win.h"
#include "launcher/command_line.h"

namespace korvalin::bench {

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

}  // namespace korvalin::bench
