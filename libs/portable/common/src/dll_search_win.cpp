/*
 * Narrows where the process looks for DLLs and loads system ones from System32.
 * restrict_dll_search tries the search flags first and falls back to SetDllDirectoryW. The
 * outcome, kept in process-wide globals, decides how load_system_library names a file and whether
 * DefaultDllSearchForChild has a setting to lift.
 */
#include "common/dll_search_win.h"

#include <string>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace korvalin {
namespace {

bool g_search_flags_supported = false;
bool g_dll_directory_set = false;
std::wstring g_dll_directory;  // what restrict_dll_search_to_dll_directory set

}  // namespace

void restrict_dll_search() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto set_default = system_function<SetDefaultDllDirectoriesFn>(L"kernel32.dll", "SetDefaultDllDirectories");
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    g_search_flags_supported = true;
    return;
  }
  // An unpatched Windows 7: at least keep the current folder out of the search.
  restrict_dll_search_to_dll_directory();
}

void restrict_dll_search_to_dll_directory(const wchar_t* directory) {
  if (!::SetDllDirectoryW(directory)) return;
  g_dll_directory = directory;
  g_dll_directory_set = true;
}

bool dll_directory_restricted() { return g_dll_directory_set; }

// A child process inherits the SetDllDirectoryW setting, so it is lifted while this object lives;
// undone_ stays false when nothing was lifted.
DefaultDllSearchForChild::DefaultDllSearchForChild() {
  if (g_dll_directory_set) undone_ = ::SetDllDirectoryW(nullptr) != 0;
}

DefaultDllSearchForChild::~DefaultDllSearchForChild() {
  if (undone_) ::SetDllDirectoryW(g_dll_directory.c_str());
}

HMODULE load_system_library(const wchar_t* file_name) {
  if (g_search_flags_supported) return ::LoadLibraryExW(file_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Without the search flags, name the file by its full System32 path.
  wchar_t dir[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  // A count of MAX_PATH or more is the size needed, not a path length.
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::wstring path(dir, n);
  path += L'\\';
  path += file_name;
  // This flag makes the search for the file's own dependencies start in its folder, System32,
  // instead of the program's.
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FARPROC system_function_address(const wchar_t* dll, const char* name) {
  HMODULE module = ::GetModuleHandleW(dll);
  if (module == nullptr) module = load_system_library(dll);
  return module == nullptr ? nullptr : ::GetProcAddress(module, name);
}

}  // namespace korvalin
