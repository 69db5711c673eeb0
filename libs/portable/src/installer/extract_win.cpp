#include "installer/extract_win.h"

#include "common/console_win.h"
#include "common/os_error_win.h"
#include "common/text_win.h"
#include "common/utf.h"
#include "common/write_win.h"
#include "installer/decode.h"
#include "installer/files_win.h"
#include "installer/safe_path.h"

namespace korvalin {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The digest check of a decoded entry ignores letter case: an upper-case MD5 text still
// names the content, even though a refresh's text comparison never matches it.
bool same_digest_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// How writing one entry ended.
enum class Written { done, corrupt, damaged, failed };

struct WriteOutcome {
  Written how = Written::done;
  DWORD error = ERROR_SUCCESS;  // for `failed`
  std::string digest;           // for `damaged`: the decoded content's digest text
};

// Decodes `entry` into `path` (created or truncated), hashing on the way. The file is
// complete and holds the content the entry's MD5 text names only when the outcome is
// `done`; otherwise the caller removes it.
WriteOutcome decode_into(const PackageEntry& entry, const std::wstring& path, StreamDecoder& decoder) {
  const UniqueFile file = create_truncated(path);
  if (!file) return {Written::failed, ::GetLastError(), {}};
  start_decoding(decoder, entry.data);
  for (;;) {
    ByteView piece;
    switch (next_piece(decoder, piece)) {
      case DecodeStep::piece:
        if (!write_all(file.get(), piece.data(), piece.size())) return {Written::failed, ::GetLastError(), {}};
        continue;
      case DecodeStep::corrupt:
        return {Written::corrupt, ERROR_SUCCESS, {}};
      case DecodeStep::end: {
        std::string digest = to_hex(decoded_digest(decoder));
        if (!same_digest_text(digest, entry.md5_hex))
          return {Written::damaged, ERROR_SUCCESS, std::move(digest)};
        return {};
      }
    }
  }
}

// Writes one entry's content to `target`. An existing target is replaced only by a
// complete, checked file: the content goes to PARTIAL_FILE_NAME beside it first and is
// renamed over it. A missing target is written in place and removed again on failure.
// Either way a failure leaves the target as it was.
void write_entry(const PackageEntry& entry, const std::wstring& target, bool replacing, StreamDecoder& decoder) {
  const std::wstring path = replacing ? join_path(parent_path(target), to_wide(PARTIAL_FILE_NAME)) : target;
  WriteOutcome outcome = decode_into(entry, path, decoder);
  if (outcome.how == Written::done && replacing &&
      !::MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    outcome = {Written::failed, ::GetLastError(), {}};
  }
  if (outcome.how == Written::done) return;
  ::DeleteFileW(path.c_str());
  switch (outcome.how) {
    case Written::corrupt:  // a stream that fails to decode is passed over without a line
      break;
    case Written::damaged:
      write_stderr("damaged entry " + entry.name + ": expected " + utf8_lossy(entry.md5_hex) + ", decoded " +
                   outcome.digest + "\n");
      break;
    case Written::failed:
      write_stderr("failed to write " + entry.name + ": " + os_error_text(outcome.error) + "\n");
      break;
    case Written::done:
      break;
  }
}

// `known_parent` is the last parent folder found or created, so that entries in one folder
// look at it once. `decoder` is reused from entry to entry.
void extract_entry(const std::wstring& folder, const PackageEntry& entry, std::wstring& known_parent,
                   StreamDecoder& decoder) {
  // The name must stay inside the folder; the target itself keeps the text as stored, with
  // its `.` components.
  const std::optional<std::vector<std::string>> parts = safe_relative_components(entry.name);
  if (!parts) {
    write_stderr("skipping unsafe path " + entry.name + "\n");
    return;
  }
  const std::wstring target = join_path(folder, to_wide(entry.name));

  std::wstring parent = parent_path(target);
  if (parent != known_parent) {
    // One call both removes a partial file that a killed run left in this folder and tells
    // whether the folder exists.
    const std::wstring partial = join_path(parent, to_wide(PARTIAL_FILE_NAME));
    if (!::DeleteFileW(partial.c_str()) && ::GetLastError() == ERROR_PATH_NOT_FOUND)
      create_folders_below(folder, *parts, parts->empty() ? 0 : parts->size() - 1);  // looked at again next time
    else
      known_parent = std::move(parent);
  }

  const std::optional<std::string> found = existing_file_digest_text(target);
  if (found) {
    const std::string expected = utf8_lossy(entry.md5_hex);
    if (expected == *found) {
      write_stdout("skip " + entry.name + "\n");
      return;
    }
    write_stdout("writing " + from_wide(target) + "\n" + expected + " -> " + *found + "\n");
  }
  write_entry(entry, target, found.has_value(), decoder);
}

}  // namespace

void extract_entries(const std::wstring& folder, const std::vector<PackageEntry>& entries) {
  std::wstring known_parent;
  StreamDecoder decoder;
  if (!entries.empty()) create_folder_chain(folder);
  for (const PackageEntry& entry : entries) extract_entry(folder, entry, known_parent, decoder);
}

}  // namespace korvalin
