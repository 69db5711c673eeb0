// The Linux side of read_file.h; on Windows read_file_win.cpp stands in its place.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/read_file.h"

namespace korvalin {
namespace {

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
  // Closes the descriptor on every return below. The error returns read errno while building their
  // result, before that close can change it.
  const Descriptor file{::open(path, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return failed(ReadFailure::cannot_open, errno);
  struct stat status {};
  // A read-only open succeeds on a directory, so it is turned away here as cannot_open instead of
  // failing later in read. If fstat fails, the zeroed status is not a regular file and the size
  // hint is skipped.
  if (::fstat(file.fd, &status) == 0 && S_ISDIR(status.st_mode)) return failed(ReadFailure::cannot_open, EISDIR);
  WholeFile result;
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    if (static_cast<std::uint64_t>(status.st_size) > limit) return failed(ReadFailure::too_large);
    if (static_cast<unsigned long long>(status.st_size) < result.bytes.max_size())
      result.bytes.reserve(static_cast<std::size_t>(status.st_size));
  }
  std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
  for (;;) {
    const ssize_t got = ::read(file.fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed(ReadFailure::cannot_read, errno);
    }
    if (got == 0) return result;
    // Checked before the append, so the held size never passes limit and the subtraction cannot
    // wrap: with limit 100 and 90 held, 10 more bytes fit and 11 are too_large.
    if (static_cast<std::uint64_t>(got) > limit - result.bytes.size()) return failed(ReadFailure::too_large);
    result.bytes.insert(result.bytes.end(), chunk.data(), chunk.data() + got);
  }
}

}  // namespace korvalin
#endif
