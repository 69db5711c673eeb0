// Checks the launcher's DLL search restriction in a process of its own: a DLL beside the
// program loads before the restriction and not after it, and System32 DLLs still load.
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

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring self = korvalin::own_module_path().value_or(L"");
  const std::wstring dir = self.substr(0, self.find_last_of(L'\\') + 1);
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
