/*
 * Writes a whole buffer to a handle, continuing after partial writes; on false, GetLastError tells
 * why.
 */
#include "common/write_win.h"

namespace korvalin {

bool write_all(HANDLE file, const void* data, std::size_t size) {
  auto p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count.
    const DWORD chunk = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr)) return false;
    // A successful write of zero bytes would otherwise repeat forever.
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    p += written;
    size -= written;
  }
  return true;
}

}  // namespace korvalin
