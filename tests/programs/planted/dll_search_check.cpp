// Checks the launcher's DLL search restriction in a process of its own: a DLL beside the
// program loads before the restriction and not after it, and System32 DLLs still load.
// With the argument "dll-directory", the Windows 7 way instead (Wine has the search flags,
// so restrict_dll_search never takes it there): the DLL directory it sets is the default
// one while a child is created, and set again after. Wine neither takes the current folder
// out of the search for an empty DLL directory nor passes a DLL directory on to a child,
// so the check sets a folder, which GetDllDirectoryW shows.
// Prints one line per failed check; the exit status is the number of failures.
#include <windows.h>

#include <string>

#include "common/console_win.h"
#include "common/dll_search_win.h"
#include "common/module_win.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (ok) return;
  ++failures;
  korvalin::write_stdout(std::string("FAILED: ") + what + "\n");
}

std::wstring dll_directory() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetDllDirectoryW(MAX_PATH + 1, buffer);
  return n <= MAX_PATH ? std::wstring(buffer, n) : L"<too long>";
}

int check_dll_directory_for_child(const std::wstring& dir) {
  const std::wstring folder = dir + L"kv_dll_directory";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  {
    const korvalin::DefaultDllSearchForChild default_search;
    check(dll_directory().empty(), "without a DLL directory of its own there is none to undo");
  }
  check(!korvalin::dll_directory_restricted(), "nothing restricted before");
  korvalin::restrict_dll_search_to_dll_directory(folder.c_str());
  check(korvalin::dll_directory_restricted(), "the Windows 7 way is in force");
  check(dll_directory() == folder, "the Windows 7 way sets the DLL directory");
  {
    const korvalin::DefaultDllSearchForChild default_search;
    check(dll_directory().empty(), "while a child is created the DLL directory is the default one");
  }
  check(dll_directory() == folder, "after the child is created the launcher's own is back");
  return failures;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR args, int) {
  const std::wstring self = korvalin::own_module_path().value_or(L"");
  const std::wstring dir = self.substr(0, self.find_last_of(L'\\') + 1);
  if (std::wstring(args) == L"dll-directory") return check_dll_directory_for_child(dir);
  for (const wchar_t* name : {L"kv_planted_a.dll", L"kv_planted_b.dll"}) {
    ::DeleteFileW((dir + name + L".loaded").c_str());
    check(::CopyFileW((dir + L"planted.dll").c_str(), (dir + name).c_str(), FALSE), "copy planted.dll");
  }

  check(::LoadLibraryW(L"kv_planted_a.dll") != nullptr, "an unrestricted search finds a DLL beside the program");
  korvalin::restrict_dll_search();
  check(::LoadLibraryW(L"kv_planted_b.dll") == nullptr, "the restricted search skips the program's folder");
  check(::GetFileAttributesW((dir + L"kv_planted_b.dll.loaded").c_str()) == INVALID_FILE_ATTRIBUTES,
        "the planted DLL did not run");
  check(korvalin::load_system_library(L"kv_planted_b.dll") == nullptr, "load_system_library looks in System32 only");
  check(korvalin::load_system_library(L"version.dll") != nullptr, "load_system_library loads a System32 DLL");
  return failures;
}
