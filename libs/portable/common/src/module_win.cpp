/*
 * Asks Windows for the running executable's full path, and cuts any path down to the part after
 * its last slash or backslash.
 */
#include "common/module_win.h"

#include <windows.h>

#include "common/os_error_win.h"

namespace korvalin {

Result<std::wstring> own_module_path() {
  DWORD error = ERROR_INSUFFICIENT_BUFFER;
  for (std::wstring buf(260, L'\0'); buf.size() <= 65536; buf.resize(buf.size() * 2)) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      error = ::GetLastError();
      break;
    }
    // A count equal to the buffer size means the path was cut, so the buffer doubles: 260, 520, up
    // to 33280 characters.
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
  }
  return system_error(error, os_error_text(error));
}

std::wstring last_path_component(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace korvalin
