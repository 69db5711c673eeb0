// The Linux side of read_file.h; on Windows read_file_win.cpp stands in its place.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/read_file.h"

namespace korvalin {
namespace {

constexpr std::size_t READ_CHUNK = 256 * 1024;

WholeFile failed(ReadFailure failure, int os_error = 0) {
  WholeFile result;
  result.failure = failure;
  result.os_error = static_cast<std::uint32_t>(os_error);
  return result;
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

WholeFile read_whole_file(const char* path, std::uint64_t limit) {
  const Descriptor file{::open(path, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return failed(ReadFailure::cannot_open, errno);
  struct stat status {};
  if (::fstat(file.fd, &status) == 0 && S_ISDIR(status.st_mode)) return failed(ReadFailure::cannot_open, EISDIR);
  WholeFile result;
  std::vector<std::uint8_t>& bytes = result.bytes;
  // As read_file_win.cpp: sized once from the file's size, read straight into the tail,
  // grown only when there is no size or the file grew meanwhile, never past the cap.
  const std::uint64_t most_room = limit < bytes.max_size() ? limit + 1 : bytes.max_size();
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    if (static_cast<std::uint64_t>(status.st_size) > limit) return failed(ReadFailure::too_large);
    bytes.reserve(static_cast<std::size_t>(status.st_size) + 1);
  }
  for (;;) {
    if (bytes.size() == bytes.capacity()) {
      const std::uint64_t room = bytes.capacity() + std::max<std::uint64_t>(bytes.capacity(), READ_CHUNK);
      bytes.reserve(static_cast<std::size_t>(std::min(room, most_room)));
    }
    const std::size_t filled = bytes.size();
    const std::size_t want = std::min(READ_CHUNK, bytes.capacity() - filled);
    bytes.resize(filled + want);
    const ssize_t got = ::read(file.fd, bytes.data() + filled, want);
    bytes.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed(ReadFailure::cannot_read, errno);
    }
    if (got == 0) return result;
    if (bytes.size() > limit) return failed(ReadFailure::too_large);
  }
}

}  // namespace korvalin
#endif
