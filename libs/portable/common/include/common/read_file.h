// Reading a whole file into memory, up to a cap: the launcher's meta.toml and every file
// kvpack reads. One contract on both systems; read_file_win.cpp and read_file_posix.cpp
// hold the two implementations.
#pragma once

#include <cstdint>
#include <vector>

namespace korvalin {

// A path as the operating system takes it: UTF-16 on Windows, bytes on Linux.
#ifdef _WIN32
using NativePathChar = wchar_t;
#else
using NativePathChar = char;
#endif

enum class ReadFailure : std::uint8_t {
  none,
  cannot_open,    // missing, a folder, no access, ...
  too_large,      // more than the cap
  cannot_read,    // a read failed part way
};

struct WholeFile {
  std::vector<std::uint8_t> bytes;  // empty unless failure is none
  ReadFailure failure = ReadFailure::none;
  // For cannot_open and cannot_read: the system's error code (GetLastError on Windows,
  // errno on Linux), 0 when there is none.
  std::uint32_t os_error = 0;
};

// The whole content of the file at `path`, opened for reading with every sharing mode
// (writers and deleters are not locked out). A regular file's size is checked against
// `limit` before anything is read; the count of bytes read is checked as well, so a file
// that grows meanwhile, or one without a size (a device, a pipe), stops at the cap. Memory
// for the content is taken as for any container (std::bad_alloc when there is none).
WholeFile read_whole_file(const NativePathChar* path, std::uint64_t limit);

}  // namespace korvalin
