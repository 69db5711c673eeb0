// The file-system operations of the installer, on wide Windows paths. None of them prints;
// each tells its failure in its result (a Result's Error, nothing, or false with GetLastError
// telling why, as its contract says), and the callers decide what a failure means.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/handle_win.h"
#include "common/md5_lanes.h"
#include "common/result.h"
#include "package/package.h"

namespace korvalin {

enum class PathKind { missing, file, folder };

// What `path` names, links followed (a link to a missing target is missing). Anything
// that cannot be queried counts as missing.
PathKind query_path(const std::wstring& path);

// The whole content of a text file such as meta.toml (see read_whole_file); nothing when it
// is missing, cannot be read or is larger than `limit` bytes.
std::optional<std::string> read_whole_text(const std::wstring& path, std::uint64_t limit);

// Up to `count` bytes from the start of a file; nothing when it is missing, is a folder or
// cannot be read.
std::optional<std::string> read_file_head(const std::wstring& path, std::size_t count);

// True when `folder` holds anything besides "." and ".." and files named in `except`
// directly in it (links followed for `folder` itself); false for an empty folder and when
// it cannot be listed.
bool folder_has_entries(const std::wstring& folder, std::initializer_list<std::wstring_view> except = {});

// How opening an install folder's meta.toml ended (open_meta_file).
enum class MetaOpen {
  plain,      // opened: a plain file with one name
  missing,    // it, or the folder, does not exist
  in_use,     // another program holds it open without sharing it
  not_plain,  // a link (a reparse point) or a second name of another file
  failed,     // anything else: a folder, no access, ...
};

struct MetaFile {
  UniqueFile file;  // open for reading only when `how` is plain
  MetaOpen how = MetaOpen::failed;
  std::uint64_t size = 0;  // the file's size in bytes when `how` is plain
};

// Opens meta.toml at `path` for reading, shared with every access, without following a
// link (FILE_FLAG_OPEN_REPARSE_POINT): a symbolic link or junction is opened itself, and
// counts as not_plain like a file whose link count is above 1.
MetaFile open_meta_file(const std::wstring& path);

// Opens one of the launcher's own files at `path` as open_meta_file does, with CreateFileW's
// `access`, `share` and `disposition` (OPEN_ALWAYS creates a missing file; never a folder
// above it): anything but a plain file of one name is closed again and told as open_meta_file
// tells it.
MetaFile open_plain_file(const std::wstring& path, DWORD access, DWORD share, DWORD disposition);

// Up to `count` bytes from the current position of `file`, fewer at its end; nothing when
// a read fails.
std::optional<std::string> read_up_to(HANDLE file, std::size_t count);

// The whole content of meta.toml at `path`, opened as open_meta_file does; nothing unless
// it is a plain file that can be read and holds at most `limit` bytes.
std::optional<std::string> read_meta_text(const std::wstring& path, std::uint64_t limit);

// Replaces meta.toml at `path` by a file holding exactly `content`, or leaves it as it was:
// the content goes to META_PARTIAL_FILE_NAME beside it (one a killed run left is removed
// first, a link itself and never its target), is flushed to the disk, and the file is
// renamed over `path`, which replaces a link or a second name itself and never writes
// through it. False when a step fails; the partial file is then removed.
bool replace_meta_file(const std::wstring& path, std::string_view content);

// The bytes read from a file at a time while it is digested: one buffer of this size per
// lane of DigestReader.
inline constexpr std::size_t DIGEST_PIECE = 128 * 1024;

// The multi-buffer MD5 and one read buffer per lane (lane_count() x DIGEST_PIECE bytes,
// allocated once), kept from one set of files to the next.
struct DigestReader {
  Md5Lanes lanes;
  std::unique_ptr<std::uint8_t[]> buffers{new std::uint8_t[lanes.lane_count() * DIGEST_PIECE]};
};

// For each of `paths` that exists (links followed): the 32 lower-case hexadecimal digits of
// the MD5 of its whole content, where content that cannot be read to its end (a folder, a
// locked file) counts as empty. Nothing for a path that is missing or cannot be queried,
// in the sense of query_path. One open serves both the query and the read. The files are
// read side by side, one per lane, a lane taking the next file when its own ends: at most
// lane_count() are open at once, and all are closed on return.
std::vector<std::optional<std::string>> existing_file_digest_texts(DigestReader& reader,
                                                                   const std::vector<std::wstring>& paths);

// The `\\?\` form of `path`'s full path (GetFullPathNameW, then verbatim_path in
// installer/long_path.h), which Windows opens whatever its length. It names the file that
// `path` names, since Windows reads a path that way itself before it opens it. `path` as it
// is when it has no such form (a device) or its full path cannot be made. Every function
// here takes its paths to this form before it hands them to the system.
std::wstring long_path(const std::wstring& path);

// Renames the file `from` over the file `to`, as MoveFileExW with MOVEFILE_REPLACE_EXISTING
// does, also when `to` is read-only (the attribute is cleared just before the rename, and
// set again when the rename fails, so a failure leaves `to` as it was). With
// `write_through`, it returns only once the rename is on the disk. False when it fails;
// GetLastError tells why.
bool replace_file(const std::wstring& from, const std::wstring& to, bool write_through = false);

// Deletes the file `path` (a link itself, never its target), also when it is read-only,
// in the same way: false when it fails, with `path` as it was; GetLastError tells why.
bool delete_file(const std::wstring& path);

// Creates or truncates `path` and writes `content`; false when any step fails.
bool write_whole_file(const std::wstring& path, std::string_view content);

// Creates or truncates `path` for writing, shared with readers; an invalid owner when that
// fails (GetLastError tells why).
UniqueFile create_truncated(const std::wstring& path);

// `folder` and every missing folder above it, without recursion. Meant for a folder with
// few missing folders above it (each step up costs a call that Windows resolves from the
// root). Fails (a system error naming the folder that could not be made, with its code) when
// `folder` neither exists nor can be made; the folders made above it then stay.
Result<void> create_folder_chain(const std::wstring& folder);

// The folders `base`\parts[0], `base`\parts[0]\parts[1], ... for the first `count` parts,
// made from the top down; stops at the first that neither exists nor can be made, so a
// chain of any depth costs at most one call per folder. `base` must exist. Fails with a
// system error naming that folder, with its code; the folders above it stay.
Result<void> create_folders_below(const std::wstring& base, const std::vector<std::string>& parts,
                                  std::size_t count);

// `base` joined with a relative path: a '\' between them unless `base` ends in a separator.
std::wstring join_path(const std::wstring& base, std::wstring_view relative);

// The part of `path` before its last separator; empty when it has none.
std::wstring parent_path(const std::wstring& path);

// Deletes everything inside `folder` except a file named `keep` directly in it (none when
// empty), which is only made writable. A junction or symbolic link inside is removed
// itself and never entered, so nothing outside the folder is touched; read-only items are
// made writable first. When `folder` itself is a link, only the link goes. The walk keeps
// its own stack, so a tree of any depth is fine. A missing `folder`, or a file, is left
// alone and is no failure. Whatever cannot be deleted or listed stays and the walk goes on;
// the result then fails with a system error naming the first such item, with its code.
Result<void> empty_folder(const std::wstring& folder, std::wstring_view keep);

// As above, keeping every file directly in `folder` named in `keep`.
Result<void> empty_folder(const std::wstring& folder, std::initializer_list<std::wstring_view> keep);

// Deletes a folder and everything in it, as empty_folder does, then the folder itself; fails
// as empty_folder does, and when the folder itself stays.
Result<void> delete_tree(const std::wstring& folder);

}  // namespace korvalin
