#include "common/console_win.h"

#include <windows.h>

#include "common/write_win.h"

namespace korvalin {
namespace {

// An absent stream, or one that fails, drops the text.
void write_std(DWORD which, std::string_view text) {
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  (void)write_all(h, text.data(), text.size());
}

}  // namespace

void write_stdout(std::string_view text) { write_std(STD_OUTPUT_HANDLE, text); }
void write_stderr(std::string_view text) { write_std(STD_ERROR_HANDLE, text); }

}  // namespace korvalin
