// The launcher executable: the package and meta text built into it, and its entry point.
#include <windows.h>

#include "common/dll_search_win.h"
#include "launcher/entry_win.h"

extern "C" {
// Defined by the generated assembler file that embeds the package into read-only data.
extern const unsigned char korvalin_builtin_package_begin[];
extern const unsigned char korvalin_builtin_package_end[];
extern const unsigned char korvalin_builtin_meta_begin[];
extern const unsigned char korvalin_builtin_meta_end[];
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  korvalin::restrict_dll_search();
  const korvalin::ByteView BUILTIN_PACKAGE(korvalin_builtin_package_begin, korvalin_builtin_package_end);
  const std::string_view BUILTIN_META(reinterpret_cast<const char*>(korvalin_builtin_meta_begin),
                                      static_cast<std::size_t>(korvalin_builtin_meta_end - korvalin_builtin_meta_begin));
  return korvalin::run_launcher(BUILTIN_PACKAGE, BUILTIN_META);
}
