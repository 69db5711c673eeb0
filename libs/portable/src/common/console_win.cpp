#include "common/console_win.h"

#include <windows.h>

namespace korvalin {
namespace {

void write_all(DWORD which, std::string_view text) {
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(text.size() > 0x10000000 ? 0x10000000 : text.size());
    if (!::WriteFile(h, text.data(), chunk, &written, nullptr) || written == 0) return;  // dropped
    text.remove_prefix(written);
  }
}

}  // namespace

void write_stdout(std::string_view text) { write_all(STD_OUTPUT_HANDLE, text); }
void write_stderr(std::string_view text) { write_all(STD_ERROR_HANDLE, text); }

}  // namespace korvalin
