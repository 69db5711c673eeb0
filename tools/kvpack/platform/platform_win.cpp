/*
 * Implements the platform functions with Win32 and wide C runtime calls, converting between the
 * UTF-8 used by the commands and the UTF-16 of native paths. Win32 errors are read with
 * GetLastError right after the failing call and turned into phrases. MappedInput holds up to three
 * things, a file handle, a mapping handle and a view; open() records each as soon as it exists, so
 * the destructor releases whatever was reached when a later step fails.
 */
#include "platform/platform.h"

#include <io.h>
#include <process.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/handle_win.h"
#include "common/module_win.h"
#include "common/os_error_win.h"
#include "common/utf.h"

namespace korvalin {
namespace {

static_assert(sizeof(wchar_t) == 2, "Windows paths are UTF-16");

// The view points into the path's own storage, so it must not outlive the path. The cast relies on
// the size asserted above.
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
  if (!is_valid_utf16(utf16_of(path))) return std::nullopt;
  return utf16_to_utf8(utf16_of(path));
}

std::string path_for_message(const std::filesystem::path& path) { return utf16_to_utf8(utf16_of(path)); }

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return ::_wfopen(path.c_str(), wide_mode.c_str());
}

bool is_link(const std::filesystem::directory_entry& entry) {
  // This call describes the link itself, not what it leads to. Its failure value has all bits set
  // and would pass the reparse-point test, so it is excluded first.
  const DWORD attributes = ::GetFileAttributesW(entry.path().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Result<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  // No access is asked for, only the name; FILE_FLAG_BACKUP_SEMANTICS opens folders too, and
  // without FILE_FLAG_OPEN_REPARSE_POINT the open follows every link to its end.
  const UniqueFile file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_CANT_RESOLVE_FILENAME) return make_error("it leads round in a loop of links");
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return make_error("what it points to does not exist");
    return make_error(os_error_text(error));
  }
  // GetFinalPathNameByHandleW returns the length written (without the NUL) when the name
  // fits, else the size it needs (with the NUL).
  std::wstring name(MAX_PATH, L'\0');
  // For a name of 300 characters, the first call returns 301, which is not below 260, so the
  // buffer grows to 301; the second returns 300, which fits, and the resize drops the spare unit.
  // Looping also covers a name that grows between two calls.
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(file.get(), name.data(), static_cast<DWORD>(name.size()),
                                                FILE_NAME_NORMALIZED);
    if (n == 0) return make_error(os_error_text(::GetLastError()));
    const bool fitted = n < name.size();
    name.resize(n);
    if (fitted) break;
  }
  // "\\?\C:\x" is "C:\x", "\\?\UNC\server\share" is "\\server\share".
  if (name.starts_with(L"\\\\?\\UNC\\"))
    name = L"\\\\" + name.substr(8);
  else if (name.starts_with(L"\\\\?\\"))
    name = name.substr(4);
  // The UNC prefix has to be tested before the shorter one, which matches such names too and would
  // leave "UNC\server\share", a relative path.
  return std::filesystem::path(name);
}

std::string error_text(int error_number) { return std::strerror(error_number); }

// These are GetLastError values, a different numbering from the errno values that error_text
// takes, so the two functions can't stand in for each other here.
std::string system_error_text(std::uint32_t code) { return os_error_text(code); }

bool stderr_is_terminal() { return ::_isatty(::_fileno(stderr)) != 0; }

void remove_native_path(const wchar_t* path) { ::_wremove(path); }

unsigned long process_id() { return static_cast<unsigned long>(::_getpid()); }

bool process_running(unsigned long pid) {
  const UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  // No such process gives ERROR_INVALID_PARAMETER; any other failure (access denied) is a
  // process that exists.
  if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that has ended can still be opened while someone holds a handle to it. Its handle is
  // then signaled and the wait returns at once, whereas a running process gives WAIT_TIMEOUT.
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

std::optional<std::filesystem::path> user_cache_folder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || local[0] == 0) return std::nullopt;
  return std::filesystem::path(local) / L"korvalin" / L"kvpack-cache";
}

std::optional<std::filesystem::path> own_executable_path() {
  const Result<std::wstring> path = own_module_path();
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

Result<MappedInput> MappedInput::open(const std::filesystem::path& path) {
  MappedInput input;
  // Without FILE_SHARE_WRITE the open fails if another process has the file open for writing, and
  // nobody can open it for writing while it is held here. Renaming and deleting stay possible.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return make_error(os_error_text(::GetLastError()));
  input.file_ = reinterpret_cast<std::intptr_t>(file);
  if (::GetFileType(file) != FILE_TYPE_DISK) return make_error("it is not a regular file");
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) return make_error(os_error_text(::GetLastError()));
  // CreateFileMappingW fails for an empty file, so this one is returned with empty bytes and only
  // its file handle.
  if (size.QuadPart == 0) return input;
  // A maximum size of 0, 0 means the file's current size. Failure gives a null handle here, not
  // INVALID_HANDLE_VALUE, which is why mapping_ uses 0 for "none" and file_ uses -1.
  const HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return make_error(os_error_text(::GetLastError()));
  input.mapping_ = reinterpret_cast<std::intptr_t>(mapping);
  const void* base = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (base == nullptr) return make_error(os_error_text(::GetLastError()));
  input.bytes_ = ByteView(static_cast<const std::uint8_t*>(base), static_cast<std::size_t>(size.QuadPart));
  return input;
}

// All three members are reset in the source, so the view and both handles are released only once,
// by the new object.
MappedInput::MappedInput(MappedInput&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})),
      file_(std::exchange(other.file_, -1)),
      mapping_(std::exchange(other.mapping_, 0)) {}

MappedInput::~MappedInput() {
  if (!bytes_.empty()) ::UnmapViewOfFile(bytes_.data());
  if (mapping_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  if (file_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(file_));
}

bool MappedInput::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t size) const {
  while (size > 0) {
    // ReadFile takes a 32-bit count, so larger reads go in pieces of at most 1 GiB; casting a size
    // of 4 GiB directly would ask for 0 bytes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    OVERLAPPED at{};
    // The position travels with each call, split in two halves: 0x100000010 gives Offset 0x10 and
    // OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(file_), out, chunk, &n, &at) || n == 0) return false;
    out += n;
    offset += n;
    size -= n;
  }
  return true;
}

}  // namespace korvalin
