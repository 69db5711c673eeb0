/*
 * Puts the program's operating system needs into POSIX terms: path text, opening and removing
 * files, error texts, process checks and the cache folder. Paths are plain bytes here, so turning
 * one into text is a check or a lossy repair, not a re-encoding. The functions share no state and
 * can be called in any order.
 */
#include "platform.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/utf.h"

namespace korvalin {

std::filesystem::path path_from_argument(std::string_view argument) { return std::filesystem::path(std::string(argument)); }

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

// Unlike path_to_utf8 this has a result for every path, so it suits messages, not names that must
// lead back to the file.
std::string path_for_message(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  // Modes such as "w" go to fopen, which works out the create and truncate flags that the open()
  // below does not pass.
  if (mode[0] != 'r') return std::fopen(path.c_str(), mode);
  // O_NONBLOCK: open() of a FIFO for reading would otherwise wait for a writer. A regular
  // file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (!file) {
    // close() may overwrite errno, so the reason fdopen failed is kept across it. After a success
    // the stream owns the descriptor, and fclose releases both.
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

bool is_link(const std::filesystem::directory_entry& entry) {
  std::error_code ec;
  // The error is dropped: an entry whose type cannot be read counts as no link.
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
  // Signal 0 delivers nothing and only tests for the process. A failure such as EPERM still means
  // that it exists, so ESRCH alone gives false.
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno != ESRCH;
}

std::optional<std::filesystem::path> user_cache_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // XDG_CACHE_HOME counts only as an absolute path; a relative value is ignored.
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "korvalin" / "kvpack";
  // With HOME=/home/u the result is /home/u/.cache/korvalin/kvpack. The folder is only named here,
  // not created.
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

}  // namespace korvalin
