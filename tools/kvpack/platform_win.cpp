/*
 * The Windows counterpart, where native paths are UTF-16 and the rest of the program passes UTF-8.
 * Path functions convert at this border through utf16_of, and the others wrap the C runtime's
 * underscore calls.
 */
#include "platform.h"

#include <io.h>
#include <process.h>

#include <cstring>

#include "common/os_error_win.h"
#include "common/utf.h"

namespace korvalin {
namespace {

static_assert(sizeof(wchar_t) == 2, "Windows paths are UTF-16");

// The view points into the path's own buffer, so it must not outlive the path or a change to it.
std::u16string_view utf16_of(const std::filesystem::path& path) {
  return {reinterpret_cast<const char16_t*>(path.native().data()), path.native().size()};
}

}  // namespace

std::filesystem::path path_from_argument(std::string_view argument) {
  // The entry point made the argument from UTF-16, so it is valid UTF-8.
  const std::u16string text = utf8_to_utf16(argument).value_or(std::u16string());
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
}

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
  // Windows allows unpaired surrogates in file names; these have no UTF-8 form, so such a path
  // gives nothing.
  if (!is_valid_utf16(utf16_of(path))) return std::nullopt;
  return utf16_to_utf8(utf16_of(path));
}

std::string path_for_message(const std::filesystem::path& path) { return utf16_to_utf8(utf16_of(path)); }

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return ::_wfopen(path.c_str(), wide_mode.c_str());
}

std::string error_text(int error_number) { return std::strerror(error_number); }

// System codes are numbered apart from errno, so strerror would give the wrong text.
std::string system_error_text(std::uint32_t code) { return os_error_text(code); }

bool stderr_is_terminal() { return ::_isatty(::_fileno(stderr)) != 0; }

void remove_native_path(const wchar_t* path) { ::_wremove(path); }

unsigned long process_id() { return static_cast<unsigned long>(::_getpid()); }

}  // namespace korvalin
