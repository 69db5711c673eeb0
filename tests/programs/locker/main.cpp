// locker.exe <sharing> <ready-file> <release-file> <path>...: opens every <path> (a file or
// a folder) for reading and lets others share only what <sharing> names: "none" (nobody
// else may even read) or "read" (others may read, but not write or delete). Then creates
// <ready-file> and waits until <release-file> exists (at most 120 s), and exits. Exit
// status 2, with the path on standard error, when a path cannot be opened.
#include <windows.h>

#include <cstdio>
#include <string_view>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fputs("usage: locker <none|read> <ready-file> <release-file> <path>...\n", stderr);
    return 2;
  }
  const std::wstring_view sharing = argv[1];
  DWORD share = 0;
  if (sharing == L"read") {
    share = FILE_SHARE_READ;
  } else if (sharing != L"none") {
    std::fputs("locker: sharing must be none or read\n", stderr);
    return 2;
  }
  std::vector<HANDLE> held;
  for (int i = 4; i < argc; ++i) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
    const HANDLE h = ::CreateFileW(argv[i], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "locker: cannot open %ls (error %lu)\n", argv[i], ::GetLastError());
      return 2;
    }
    held.push_back(h);
  }
  const HANDLE ready = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready != INVALID_HANDLE_VALUE) ::CloseHandle(ready);
  for (int i = 0; i < 2400 && ::GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(50);
  for (const HANDLE h : held) ::CloseHandle(h);
  return 0;
}
