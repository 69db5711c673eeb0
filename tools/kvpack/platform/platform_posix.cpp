/*
 * Implements the platform functions with POSIX calls and std::filesystem, on paths that are plain
 * byte strings. Failures come back as a null pointer, an empty optional, false or an error phrase,
 * depending on the function. MappedInput takes hold of its descriptor as soon as the file is
 * opened, so its destructor cleans up after a later step of open() fails as well as at the end of
 * normal use.
 */
#include "platform/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/utf.h"

namespace korvalin {

std::filesystem::path path_from_argument(std::string_view argument) { return std::filesystem::path(std::string(argument)); }

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

std::string path_for_message(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  if (mode[0] != 'r') return std::fopen(path.c_str(), mode);
  // O_NONBLOCK: open() of a FIFO for reading would otherwise wait for a writer. A regular
  // file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (!file) {
    // close() may overwrite errno, and the caller should see why fdopen() failed. After a success
    // the stream owns the descriptor, and fclose() closes it.
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

bool is_link(const std::filesystem::directory_entry& entry) {
  std::error_code ec;
  return entry.is_symlink(ec);
}

Result<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (!ec) return resolved;
  if (ec == std::errc::too_many_symbolic_link_levels) return make_error("it leads round in a loop of links");
  if (ec == std::errc::no_such_file_or_directory) return make_error("what it points to does not exist");
  return make_error(ec.message());
}

std::string error_text(int error_number) { return std::strerror(error_number); }

std::string system_error_text(std::uint32_t code) { return error_text(static_cast<int>(code)); }

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void remove_native_path(const char* path) { ::unlink(path); }

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

bool process_running(unsigned long pid) {
  // kill() with 0 and -1 means a process group, and a pid_t is a signed int.
  if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX)) return true;
  // Signal 0 delivers nothing and only checks the target. A failure other than ESRCH, such as
  // EPERM for another user's process, still means that the process exists.
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno != ESRCH;
}

std::optional<std::filesystem::path> user_cache_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // XDG_CACHE_HOME counts only as an absolute path; a relative value is ignored.
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "korvalin" / "kvpack";
  // Also reached when XDG_CACHE_HOME is set but empty or relative.
  const char* home = std::getenv("HOME");
  if (home && home[0] != 0) return std::filesystem::path(home) / ".cache" / "korvalin" / "kvpack";
  return std::nullopt;
}

std::optional<std::filesystem::path> own_executable_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

Result<MappedInput> MappedInput::open(const std::filesystem::path& path) {
  MappedInput input;
  input.file_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (input.file_ < 0) return make_error(error_text(errno));
  struct stat status {};
  if (::fstat(static_cast<int>(input.file_), &status) != 0) return make_error(error_text(errno));
  // The check uses the opened descriptor, not the path, so it concerns the very file that gets
  // mapped. O_NONBLOCK lets a FIFO get as far as this refusal instead of blocking in open().
  if (!S_ISREG(status.st_mode)) return make_error("it is not a regular file");
  const auto size = static_cast<std::size_t>(status.st_size);
  // mmap() refuses a length of 0, so an empty file keeps its descriptor and has empty bytes.
  if (size == 0) return input;
  void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, static_cast<int>(input.file_), 0);
  if (base == MAP_FAILED) return make_error(error_text(errno));
  input.bytes_ = ByteView(static_cast<const std::uint8_t*>(base), size);
  return input;
}

// The source is left with no bytes and descriptor -1, so its destructor releases nothing. mapping_
// stays 0 on this system and can simply be copied.
MappedInput::MappedInput(MappedInput&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})), file_(std::exchange(other.file_, -1)), mapping_(other.mapping_) {}

MappedInput::~MappedInput() {
  if (!bytes_.empty()) ::munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
  if (file_ >= 0) ::close(static_cast<int>(file_));
}

// pread() may deliver less than asked, hence the loop: if 4 of 10 bytes at offset 100 arrive, the
// next call asks for 6 at 104. Reaching the end of the file early gives false, with `out` possibly
// filled in part.
bool MappedInput::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t size) const {
  while (size > 0) {
    const ssize_t n = ::pread(static_cast<int>(file_), out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace korvalin
