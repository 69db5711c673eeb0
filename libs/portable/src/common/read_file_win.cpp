/*
 * Reads a whole file into memory through the Win32 API under a byte limit, reporting failure as a
 * kind plus the system error code. The size asked for up front only rejects early and reserves
 * space. The read loop finds the real end and applies the limit again, so a file that grows
 * meanwhile is still caught.
 */
#include "common/read_file.h"

#include <windows.h>

#include "common/handle_win.h"

namespace korvalin {
namespace {

constexpr DWORD READ_CHUNK = 256 * 1024;

WholeFile failed(ReadFailure failure, DWORD os_error = 0) {
  WholeFile result;
  result.failure = failure;
  result.os_error = os_error;
  return result;
}

}  // namespace

WholeFile read_whole_file(const wchar_t* path, std::uint64_t limit) {
  const UniqueFile file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return failed(ReadFailure::cannot_open, ::GetLastError());
  WholeFile result;
  std::vector<std::uint8_t>& bytes = result.bytes;
  LARGE_INTEGER size;
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) return failed(ReadFailure::too_large);
    if (static_cast<unsigned long long>(size.QuadPart) < bytes.max_size())
      bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  // Read straight into the content's tail; one more read than the size sees the end.
  for (;;) {
    const std::size_t filled = bytes.size();
    bytes.resize(filled + READ_CHUNK);
    DWORD got = 0;
    if (!::ReadFile(file.get(), bytes.data() + filled, READ_CHUNK, &got, nullptr))
      return failed(ReadFailure::cannot_read, ::GetLastError());
    // Cuts the tail back to what arrived; at end of file this removes the whole added chunk.
    bytes.resize(filled + got);
    if (got == 0) return result;
    // Checked after the chunk is in, so bytes can briefly pass limit by up to READ_CHUNK.
    if (bytes.size() > limit) return failed(ReadFailure::too_large);
  }
}

}  // namespace korvalin
