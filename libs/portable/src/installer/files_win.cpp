#include "installer/files_win.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/handle_win.h"
#include "common/md5.h"

namespace korvalin {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD READ_CHUNK = 256 * 1024;
constexpr DWORD DIGEST_CHUNK = 64 * 1024;
constexpr std::size_t WRITE_CHUNK = 64 * 1024;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool write_all(HANDLE file, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

UniqueFile create_truncated(const std::wstring& path) {
  return UniqueFile(::CreateFileW(path.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

void make_writable(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// Empties `folder` (which is a real folder, not a link) and removes it.
void delete_folder_contents_and_itself(const std::wstring& folder, DWORD attributes) {
  WIN32_FIND_DATAW found;
  UniqueFind find(::FindFirstFileW(join_path(folder, L"*").c_str(), &found));
  if (find) {
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = join_path(folder, name);
      const DWORD a = found.dwFileAttributes;
      if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A junction or symbolic link: removing the link itself leaves its target alone.
        if (a & FILE_ATTRIBUTE_DIRECTORY)
          ::RemoveDirectoryW(path.c_str());
        else
          ::DeleteFileW(path.c_str());
      } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
        delete_folder_contents_and_itself(path, a);
      } else {
        make_writable(path, a);
        ::DeleteFileW(path.c_str());
      }
    } while (::FindNextFileW(find.get(), &found));
  }
  find.reset();  // the search handle keeps the folder open
  make_writable(folder, attributes);
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

PathKind query_path(const std::wstring& path) {
  // Opening follows links; FILE_FLAG_BACKUP_SEMANTICS lets the open succeed on folders.
  const UniqueFile handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return PathKind::missing;
  // The basic information only: GetFileInformationByHandle also asks for the volume's
  // serial number, which costs milliseconds per call under Wine.
  FILE_BASIC_INFO info;
  if (!::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &info, sizeof info)) return PathKind::missing;
  return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::folder : PathKind::file;
}

std::optional<std::string> read_whole_file(const std::wstring& path) {
  const UniqueFile file(
      ::CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string content;
  LARGE_INTEGER size;
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 &&
      static_cast<unsigned long long>(size.QuadPart) < content.max_size())
    content.reserve(static_cast<std::size_t>(size.QuadPart));
  std::vector<char> buffer(READ_CHUNK);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data(), READ_CHUNK, &got, nullptr)) return std::nullopt;
    if (got == 0) return content;
    content.append(buffer.data(), got);
  }
}

std::optional<std::string> existing_file_digest_text(const std::wstring& path) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too; its read then fails, and it counts
  // as empty, as an unreadable file does.
  const UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    // Held without read sharing, or not readable for this user: it may still exist, which
    // the attributes-only query tells.
    if (query_path(path) == PathKind::missing) return std::nullopt;
    return md5_hex("", 0);
  }
  Md5 md5;
  // On the stack: its pages stay mapped from one file to the next, where a fresh heap
  // buffer per file would fault in new zeroed pages every time.
  std::uint8_t buffer[DIGEST_CHUNK];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, DIGEST_CHUNK, &got, nullptr)) return md5_hex("", 0);
    if (got == 0) return to_hex(md5.finish());
    md5.update(buffer, got);
  }
}

bool write_whole_file(const std::wstring& path, std::string_view content) {
  const UniqueFile file = create_truncated(path);
  return file && write_all(file.get(), reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
}

bool write_whole_file(const std::wstring& path, const DecodedContent& content) {
  const UniqueFile file = create_truncated(path);
  if (!file) return false;
  // Written through a small buffer on the stack: under Wine, writing straight from the
  // decoder's large history buffer takes half as long again as copying it here first.
  std::uint8_t buffer[WRITE_CHUNK];
  for (const ByteView piece : content_pieces(content)) {
    for (std::size_t done = 0; done < piece.size();) {
      const std::size_t n = std::min<std::size_t>(WRITE_CHUNK, piece.size() - done);
      std::memcpy(buffer, piece.data() + done, n);
      if (!write_all(file.get(), buffer, n)) return false;
      done += n;
    }
  }
  return true;
}

void create_folder_chain(const std::wstring& folder) {
  // A full path first, so `.` components, doubled separators and trailing separators are
  // gone before the chain is walked upwards.
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  while (full.size() > 3 && is_separator(full.back())) full.pop_back();
  if (::CreateDirectoryW(full.c_str(), nullptr) || ::GetLastError() != ERROR_PATH_NOT_FOUND) return;
  const std::wstring parent = parent_path(full);
  if (parent.size() < 3 || parent.back() == L':') return;  // a root exists or cannot be made
  create_folder_chain(parent);
  ::CreateDirectoryW(full.c_str(), nullptr);
}

std::wstring join_path(const std::wstring& base, std::wstring_view relative) {
  std::wstring joined = base;
  if (!joined.empty() && !is_separator(joined.back())) joined.push_back(L'\\');
  joined.append(relative);
  return joined;
}

std::wstring parent_path(const std::wstring& path) {
  const std::size_t sep = path.find_last_of(L"\\/");
  return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep);
}

void delete_tree(const std::wstring& folder) {
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    ::RemoveDirectoryW(folder.c_str());
    return;
  }
  delete_folder_contents_and_itself(folder, attributes);
}

}  // namespace korvalin
