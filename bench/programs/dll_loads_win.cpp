// dll_loads.exe <name>...
//
// Loads each named DLL in turn (LoadLibraryW, the system's search) as the first thing of a
// fresh process that imports nothing beyond kernel32 and the C runtime, and writes one line
// per DLL to standard output: "dll", the name and the milliseconds its load took, tab-
// separated ("not loaded" after a failure). Given the launcher's imports in its own order,
// each line is what that DLL adds to a start, with whatever it needs that no earlier one
// brought in.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  for (int i = 1; i < argc; ++i) {
    LARGE_INTEGER before, after;
    ::QueryPerformanceCounter(&before);
    const HMODULE module = ::LoadLibraryW(argv[i]);
    ::QueryPerformanceCounter(&after);
    std::printf("dll\t%ls\t%.3f%s\n", argv[i],
                static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart),
                module ? "" : "\tnot loaded");
  }
  return 0;
}
