// The Windows entry point: the command line arrives as UTF-16 and is handed on as UTF-8;
// standard streams are switched to binary so that lines end with a single line feed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "common/utf.h"

int wmain(int argc, wchar_t** argv) {
  static_assert(sizeof(wchar_t) == 2, "Windows text is UTF-16");
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i)
    arguments.push_back(korvalin::utf16_to_utf8(reinterpret_cast<const char16_t*>(argv[i])));
  std::vector<char*> pointers;
  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return korvalin::kvpack_main(argc, pointers.data());
}
