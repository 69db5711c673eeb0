// The file-system operations of the installer, on wide Windows paths. None of them prints;
// each reports failure through its result, and the callers decide what a failure means.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "installer/decode.h"

namespace korvalin {

enum class PathKind { missing, file, folder };

// What `path` names, links followed (a link to a missing target is missing). Anything
// that cannot be queried counts as missing.
PathKind query_path(const std::wstring& path);

// The whole content of a file; nothing when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::wstring& path);

// For a `path` that exists (links followed): the 32 lower-case hexadecimal digits of the
// MD5 of its whole content, where content that cannot be read to its end (a folder, a
// locked file) counts as empty. Nothing when `path` is missing or cannot be queried, in
// the sense of query_path. One open serves both the query and the read.
std::optional<std::string> existing_file_digest_text(const std::wstring& path);

// Creates or truncates `path` and writes `content`; false when any step fails.
bool write_whole_file(const std::wstring& path, std::string_view content);
bool write_whole_file(const std::wstring& path, const DecodedContent& content);

// `folder` and every missing folder above it. Failures are left for the caller to notice.
void create_folder_chain(const std::wstring& folder);

// `base` joined with a relative path: a '\' between them unless `base` ends in a separator.
std::wstring join_path(const std::wstring& base, std::wstring_view relative);

// The part of `path` before its last separator; empty when it has none.
std::wstring parent_path(const std::wstring& path);

// Deletes a folder and everything in it. A junction or symbolic link inside is removed
// itself and never entered, so nothing outside the folder is touched; read-only files are
// made writable first. When `folder` itself is a link, only the link goes. Failures are
// passed over: whatever cannot be deleted stays.
void delete_tree(const std::wstring& folder);

}  // namespace korvalin
