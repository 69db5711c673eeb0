#include "installer/files_win.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/handle_win.h"
#include "common/md5.h"
#include "common/os_error_win.h"
#include "common/printable.h"
#include "common/read_file.h"
#include "common/text_win.h"
#include "common/write_win.h"
#include "package/reserved_names.h"
#include "installer/long_path.h"

namespace korvalin {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// What GetFullPathNameW makes of `path`; nothing when it fails.
std::optional<std::wstring> full_path_name(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

// Clears a read-only attribute of `path` for `change`, and sets it again when `change`
// fails (keeping the failure's last error). False when `change` fails.
template <class Change>
bool ignoring_read_only(const std::wstring& path, Change change) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  const bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  if (read_only) ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (change()) return true;
  const DWORD error = ::GetLastError();
  if (read_only) ::SetFileAttributesW(path.c_str(), attributes);
  ::SetLastError(error);
  return false;
}

// The first thing a walk could not delete or list, as the failure of the walk.
struct FirstFailure {
  std::optional<Error> error;
  void note(const char* what, const std::wstring& path) {
    if (error) return;
    const DWORD code = ::GetLastError();
    error = system_error(code, std::string("cannot ") + what + " " + printable(from_wide(path)) + ": " +
                                   os_error_text(code));
  }
  Result<void> result() && {
    if (error) return std::move(*error);
    return {};
  }
};

void make_writable(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// Removes what one folder entry names: a junction or symbolic link itself (its target
// stays), a file after making it writable. A real folder is left to the caller.
void remove_entry(const std::wstring& path, DWORD attributes, FirstFailure& failure) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str())
                                                                  : ::DeleteFileW(path.c_str());
    if (!removed) failure.note("delete", path);
    return;
  }
  make_writable(path, attributes);
  if (!::DeleteFileW(path.c_str())) failure.note("delete", path);
}

// Deletes the contents of `top` (a real folder, not a link) with a stack of folders of its
// own: each folder is listed once, its files and links removed at once and its sub-folders
// pushed; a folder is removed when it comes up again after its sub-folders.
Result<void> delete_contents(const std::wstring& top, std::initializer_list<std::wstring_view> keep) {
  FirstFailure failure;
  struct Pending {
    std::wstring path;
    DWORD attributes;
    bool listed;
  };
  std::vector<Pending> stack;
  stack.push_back({top, 0, false});
  while (!stack.empty()) {
    if (stack.back().listed) {
      const Pending done = std::move(stack.back());
      stack.pop_back();
      if (stack.empty()) break;  // `top` itself stays
      make_writable(done.path, done.attributes);
      if (!::RemoveDirectoryW(done.path.c_str())) failure.note("delete", done.path);
      continue;
    }
    stack.back().listed = true;
    const std::wstring folder = stack.back().path;
    const bool at_top = stack.size() == 1;
    std::vector<Pending> sub_folders;
    WIN32_FIND_DATAW found;
    {
      const UniqueFind find(::FindFirstFileW(join_path(folder, L"*").c_str(), &found));
      if (!find) {
        failure.note("list", folder);
        continue;
      }
      do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = join_path(folder, name);
        const DWORD a = found.dwFileAttributes;
        const bool kept = std::any_of(keep.begin(), keep.end(),
                                      [&](std::wstring_view k) { return !k.empty() && name == k; });
        if (at_top && kept && !(a & FILE_ATTRIBUTE_DIRECTORY)) {
          make_writable(path, a);
        } else if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
          sub_folders.push_back({path, a, false});
        } else {
          remove_entry(path, a, failure);
        }
      } while (::FindNextFileW(find.get(), &found));
    }  // the search handle keeps the folder open: closed before anything in it is removed
    for (Pending& sub : sub_folders) stack.push_back(std::move(sub));
  }
  return std::move(failure).result();
}

}  // namespace

PathKind query_path(const std::wstring& path) {
  // Opening follows links; FILE_FLAG_BACKUP_SEMANTICS lets the open succeed on folders.
  const UniqueFile handle(::CreateFileW(long_path(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return PathKind::missing;
  // The basic information only: GetFileInformationByHandle also asks for the volume's
  // serial number, which costs milliseconds per call under Wine.
  FILE_BASIC_INFO info;
  if (!::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &info, sizeof info)) return PathKind::missing;
  return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::folder : PathKind::file;
}

std::optional<std::string> read_whole_text(const std::wstring& path, std::uint64_t limit) {
  const WholeFile file = read_whole_file(long_path(path).c_str(), limit);
  if (file.failure != ReadFailure::none) return std::nullopt;
  return std::string(file.bytes.begin(), file.bytes.end());
}

std::optional<std::string> read_file_head(const std::wstring& path, std::size_t count) {
  const UniqueFile file(::CreateFileW(long_path(path).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string head(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), head.data() + filled, static_cast<DWORD>(count - filled), &got, nullptr))
      return std::nullopt;
    if (got == 0) break;
    filled += got;
  }
  head.resize(filled);
  return head;
}

bool folder_has_entries(const std::wstring& folder, std::initializer_list<std::wstring_view> except) {
  WIN32_FIND_DATAW found;
  const UniqueFind find(::FindFirstFileW(join_path(long_path(folder), L"*").c_str(), &found));
  if (!find) return false;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        std::find(except.begin(), except.end(), name) != except.end())
      continue;
    return true;
  } while (::FindNextFileW(find.get(), &found));
  return false;
}

MetaFile open_meta_file(const std::wstring& path) {
  return open_plain_file(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING);
}

MetaFile open_plain_file(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
  MetaFile meta;
  meta.file.reset(::CreateFileW(long_path(path).c_str(), access, share, nullptr, disposition,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!meta.file) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      meta.how = MetaOpen::missing;
    else if (error == ERROR_SHARING_VIOLATION)
      meta.how = MetaOpen::in_use;
    else
      meta.how = MetaOpen::failed;
    return meta;
  }
  // The two small queries rather than GetFileInformationByHandle, which also asks for the
  // volume's serial number (milliseconds per call under Wine).
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!::GetFileInformationByHandleEx(meta.file.get(), FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(meta.file.get(), FileStandardInfo, &standard, sizeof standard)) {
    meta.file.reset();
    meta.how = MetaOpen::failed;
    return meta;
  }
  if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    meta.file.reset();
    meta.how = MetaOpen::failed;
  } else if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || standard.NumberOfLinks != 1) {
    meta.file.reset();
    meta.how = MetaOpen::not_plain;
  } else {
    meta.how = MetaOpen::plain;
    meta.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  }
  return meta;
}

std::optional<std::string> read_up_to(HANDLE file, std::size_t count) {
  std::string bytes;
  constexpr std::size_t PIECE = 64 * 1024;
  while (bytes.size() < count) {
    const std::size_t filled = bytes.size();
    const std::size_t want = std::min(PIECE, count - filled);
    bytes.resize(filled + want);
    DWORD got = 0;
    if (!::ReadFile(file, bytes.data() + filled, static_cast<DWORD>(want), &got, nullptr)) return std::nullopt;
    bytes.resize(filled + got);
    if (got == 0) break;
  }
  return bytes;
}

std::optional<std::string> read_meta_text(const std::wstring& path, std::uint64_t limit) {
  const MetaFile meta = open_meta_file(path);
  if (meta.how != MetaOpen::plain) return std::nullopt;
  // One byte past the limit tells a file that is too large.
  const std::size_t cap = limit < SIZE_MAX ? static_cast<std::size_t>(limit) + 1 : SIZE_MAX;
  std::optional<std::string> text = read_up_to(meta.file.get(), cap);
  if (!text || text->size() > limit) return std::nullopt;
  return text;
}

bool replace_meta_file(const std::wstring& path, std::string_view content) {
  const std::wstring partial = long_path(join_path(parent_path(path), to_wide(META_PARTIAL_FILE_NAME)));
  // Removed, not truncated: whatever a killed run or anybody else left under that name
  // (a link included) is never written through.
  ::DeleteFileW(partial.c_str());
  bool written = false;
  {
    const UniqueFile file(::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    written = file && write_all(file.get(), content.data(), content.size()) && ::FlushFileBuffers(file.get());
  }
  // A read-only meta.toml is replaced too; the rename reaches the disk before it returns.
  if (written && replace_file(partial, path, true)) return true;
  const DWORD error = ::GetLastError();
  ::DeleteFileW(partial.c_str());
  ::SetLastError(error);
  return false;
}

std::vector<std::optional<std::string>> existing_file_digest_texts(DigestReader& reader,
                                                                   const std::vector<std::wstring>& paths) {
  // What one lane reads: which of `paths`, its open file, and what its content counts as.
  enum class Content { read, unreadable, missing };
  struct LaneFile {
    std::size_t path = SIZE_MAX;  // none
    UniqueFile file;
    Content content = Content::read;
  };
  std::vector<std::optional<std::string>> digests(paths.size());
  Md5Lanes& lanes = reader.lanes;
  LaneFile reading[8];
  std::size_t next_path = 0;
  // The loop of Md5Lanes: each waiting lane gets the next piece of its file, or at the file's
  // end its digest is taken and the lane opens the next file; then the lanes digest together.
  for (;;) {
    bool any = false;
    for (std::size_t lane = 0; lane < lanes.lane_count(); ++lane) {
      LaneFile& f = reading[lane];
      while (lanes.waiting(lane)) {
        if (f.path == SIZE_MAX) {
          if (next_path == paths.size()) break;
          f.path = next_path++;
          // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too; its read then fails, and it
          // counts as empty, as an unreadable file does.
          f.file.reset(::CreateFileW(long_path(paths[f.path]).c_str(), GENERIC_READ, SHARE_ALL, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
          if (!f.file) {
            const DWORD error = ::GetLastError();
            // Held without read sharing, or not readable for this user: it may still exist,
            // which the attributes-only query tells.
            const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                                 query_path(paths[f.path]) == PathKind::missing;
            f.content = missing ? Content::missing : Content::unreadable;
          }
        }
        if (f.file) {
          std::uint8_t* const buffer = reader.buffers.get() + lane * DIGEST_PIECE;
          DWORD got = 0;
          if (!::ReadFile(f.file.get(), buffer, static_cast<DWORD>(DIGEST_PIECE), &got, nullptr)) {
            f.content = Content::unreadable;
            got = 0;
          }
          if (got != 0) {
            lanes.update(lane, buffer, got);
            break;
          }
        }
        // The file's end: its digest, and the lane is free for the next file.
        const std::array<std::uint8_t, 16> digest = lanes.finish(lane);
        if (f.content == Content::read)
          digests[f.path] = to_hex(digest);
        else if (f.content == Content::unreadable)
          digests[f.path] = md5_hex("", 0);
        f = LaneFile{};
      }
      any |= f.path != SIZE_MAX;
    }
    if (!any) return digests;
    lanes.run();
  }
}

UniqueFile create_truncated(const std::wstring& path) {
  return UniqueFile(::CreateFileW(long_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool write_whole_file(const std::wstring& path, std::string_view content) {
  const UniqueFile file = create_truncated(path);
  return file && write_all(file.get(), content.data(), content.size());
}

Result<void> create_folder_chain(const std::wstring& folder) {
  const auto failed = [&](DWORD code) {
    return system_error(code, "cannot create the folder " + printable(from_wide(folder)) + ": " + os_error_text(code));
  };
  // A full path first, so `.` components, doubled separators and trailing separators are
  // gone before the chain is walked; in the `\\?\` form, which keeps a drive's root where
  // the walk expects it (after the ':').
  std::optional<std::wstring> full_name = full_path_name(folder);
  if (!full_name) return failed(::GetLastError());
  const std::optional<std::u16string> verbatim = verbatim_path(as_u16(*full_name));
  std::wstring full = verbatim ? std::wstring(as_wide(*verbatim)) : std::move(*full_name);
  while (full.size() > 3 && is_separator(full.back())) full.pop_back();
  // Upwards until a folder exists or can be made, remembering where each missing one ends;
  // then downwards. The text is cut with a NUL in place, so no step copies the path.
  std::vector<std::size_t> missing;
  std::size_t end = full.size();
  for (;;) {
    const wchar_t saved = full[end];
    full[end] = L'\0';
    const bool made = ::CreateDirectoryW(full.c_str(), nullptr) != 0;
    const DWORD error = made ? ERROR_SUCCESS : ::GetLastError();
    full[end] = saved;
    if (made || error != ERROR_PATH_NOT_FOUND) {
      if (missing.empty() && !made) {
        // The folder itself exists, or something else has its name; a protected folder may
        // also refuse the creation rather than tell that it exists.
        const DWORD attributes = ::GetFileAttributesW(full.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return failed(error);
      }
      break;
    }
    missing.push_back(end);
    std::size_t sep = full.find_last_of(L"\\/", end - 1);
    while (sep != std::wstring::npos && sep > 0 && is_separator(full[sep - 1])) --sep;
    // A root exists or cannot be made.
    if (sep == std::wstring::npos || sep < 3 || full[sep - 1] == L':') return failed(ERROR_PATH_NOT_FOUND);
    end = sep;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const wchar_t saved = full[*it];
    full[*it] = L'\0';
    const bool made = ::CreateDirectoryW(full.c_str(), nullptr) != 0;
    const DWORD error = made ? ERROR_SUCCESS : ::GetLastError();
    full[*it] = saved;
    if (!made && error != ERROR_ALREADY_EXISTS) return failed(error);
  }
  return {};
}

Result<void> create_folders_below(const std::wstring& base, const std::vector<std::string>& parts,
                                  std::size_t count) {
  std::wstring path = base;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    path = join_path(path, to_wide(parts[i]));
    if (!::CreateDirectoryW(long_path(path).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      const DWORD code = ::GetLastError();
      return system_error(code, "cannot create the folder " + printable(from_wide(path)) + ": " + os_error_text(code));
    }
  }
  return {};
}

std::wstring long_path(const std::wstring& path) {
  const std::optional<std::wstring> full = full_path_name(path);
  if (!full) return path;
  const std::optional<std::u16string> verbatim = verbatim_path(as_u16(*full));
  return verbatim ? std::wstring(as_wide(*verbatim)) : path;
}

bool replace_file(const std::wstring& from, const std::wstring& to, bool write_through) {
  const std::wstring source = long_path(from);
  const std::wstring target = long_path(to);
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (write_through ? MOVEFILE_WRITE_THROUGH : 0);
  // Windows refuses to rename over a read-only file.
  return ignoring_read_only(target, [&] { return ::MoveFileExW(source.c_str(), target.c_str(), flags) != 0; });
}

bool delete_file(const std::wstring& path) {
  const std::wstring file = long_path(path);
  return ignoring_read_only(file, [&] { return ::DeleteFileW(file.c_str()) != 0; });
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

Result<void> empty_folder(const std::wstring& folder, std::wstring_view keep) {
  return empty_folder(folder, std::initializer_list<std::wstring_view>{keep});
}

Result<void> empty_folder(const std::wstring& folder, std::initializer_list<std::wstring_view> keep) {
  // Every path of the walk is built from this one and the names found.
  const std::wstring top = long_path(folder);
  const DWORD attributes = ::GetFileAttributesW(top.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FirstFailure failure;
    if (!::RemoveDirectoryW(top.c_str())) failure.note("delete", top);
    return std::move(failure).result();
  }
  return delete_contents(top, keep);
}

Result<void> delete_tree(const std::wstring& folder) {
  const std::wstring top = long_path(folder);
  const DWORD attributes = ::GetFileAttributesW(top.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  Result<void> emptied = empty_folder(top, L"");
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return emptied;
  make_writable(top, attributes);
  FirstFailure failure;
  if (!emptied) failure.error = std::move(emptied).error();
  if (!::RemoveDirectoryW(top.c_str())) failure.note("delete", top);
  return std::move(failure).result();
}

}  // namespace korvalin
