#include "platform.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/utf.h"

namespace korvalin {

std::filesystem::path path_from_argument(std::string_view argument) { return std::filesystem::path(std::string(argument)); }

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

std::string path_for_message(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::FILE* open_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string error_text(int error_number) { return std::strerror(error_number); }

std::string system_error_text(std::uint32_t code) { return error_text(static_cast<int>(code)); }

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void remove_native_path(const char* path) { ::unlink(path); }

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace korvalin
