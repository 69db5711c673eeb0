#include "common/read_file.h"

#include <windows.h>

#include <algorithm>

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
  // The content never needs more room than the cap and the one byte that shows it exceeded.
  const std::uint64_t most_room = limit < bytes.max_size() ? limit + 1 : bytes.max_size();
  LARGE_INTEGER size;
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) return failed(ReadFailure::too_large);
    // Once, for the content and a byte for the read that sees the end: a read never asks
    // for more than the room left, so the content is never moved and the peak stays at the
    // file's size (growing the vector past its capacity would double it).
    bytes.reserve(static_cast<std::size_t>(size.QuadPart) + 1);
  }
  // Read straight into the content's tail.
  for (;;) {
    if (bytes.size() == bytes.capacity()) {
      // No size known, or the file grew while being read: grow as a container would.
      const std::uint64_t room = bytes.capacity() + std::max<std::uint64_t>(bytes.capacity(), READ_CHUNK);
      bytes.reserve(static_cast<std::size_t>(std::min(room, most_room)));
    }
    const std::size_t filled = bytes.size();
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(READ_CHUNK, bytes.capacity() - filled));
    bytes.resize(filled + want);
    DWORD got = 0;
    if (!::ReadFile(file.get(), bytes.data() + filled, want, &got, nullptr))
      return failed(ReadFailure::cannot_read, ::GetLastError());
    bytes.resize(filled + got);
    if (got == 0) return result;
    if (bytes.size() > limit) return failed(ReadFailure::too_large);
  }
}

}  // namespace korvalin
