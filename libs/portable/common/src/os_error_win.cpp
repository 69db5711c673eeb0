/*
 * Asks Windows for the message of an error code and passes it to format_os_error, which appends
 * the number.
 */
#include "common/os_error_win.h"

#include <windows.h>

#include "common/os_error.h"
#include "common/text_win.h"

namespace korvalin {

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the "buffer" argument receives a LocalAlloc'ed pointer.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A code without a message gives an empty string, so os_error_text still reports the number.
  if (n == 0 || buffer == nullptr) return {};
  // Converted before LocalFree, because the view points into the system's buffer.
  const std::string text = from_wide(std::wstring_view(buffer, n));
  ::LocalFree(buffer);
  return std::string(trim_trailing_blanks(text));
}

std::string os_error_text(unsigned long code) {
  return format_os_error(system_message(code), static_cast<std::uint32_t>(code));
}

}  // namespace korvalin
