// Writing a whole buffer to a Win32 file handle.
#pragma once

#include <windows.h>

#include <cstddef>

namespace korvalin {

// Writes all `size` bytes at `data` to `file`, in as many WriteFile calls as it takes;
// false on the first failure (GetLastError tells why; a call that writes nothing counts as
// a failure with ERROR_WRITE_FAULT).
bool write_all(HANDLE file, const void* data, std::size_t size);

}  // namespace korvalin
