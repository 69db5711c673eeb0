// holder.exe <file> <ready-file> <release-file>: opens <file> for reading without delete
// sharing (so nobody can delete it while it is held), creates <ready-file>, then waits
// until <release-file> exists (at most 120 s) and exits. Exit status 2 when <file> cannot
// be opened.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const HANDLE held = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 2;
  const HANDLE ready = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready != INVALID_HANDLE_VALUE) ::CloseHandle(ready);
  for (int i = 0; i < 2400 && ::GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(50);
  ::CloseHandle(held);
  return 0;
}
