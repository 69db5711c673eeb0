#include "installer/extract_win.h"

#include "common/console_win.h"
#include "common/os_error_win.h"
#include "common/printable.h"
#include "common/text_win.h"
#include "common/utf.h"
#include "common/write_win.h"
#include "package/decode.h"
#include "installer/digest_batches.h"
#include "installer/files_win.h"
#include "installer/refresh_plan.h"
#include "package/safe_path.h"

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
// renamed over it, a read-only target too. A missing target is written in place and
// removed again on failure. Either way a failure leaves the target as it was.
void write_entry(const PackageEntry& entry, const std::wstring& target, bool replacing, StreamDecoder& decoder) {
  const std::wstring path = replacing ? join_path(parent_path(target), to_wide(PARTIAL_FILE_NAME)) : target;
  WriteOutcome outcome = decode_into(entry, path, decoder);
  if (outcome.how == Written::done && replacing && !replace_file(path, target)) {
    outcome = {Written::failed, ::GetLastError(), {}};
  }
  if (outcome.how == Written::done) return;
  ::DeleteFileW(long_path(path).c_str());
  switch (outcome.how) {
    case Written::corrupt:  // a stream that fails to decode is passed over without a line
      break;
    case Written::damaged:
      write_stderr("damaged entry " + printable(entry.name) + ": expected " + utf8_lossy(entry.md5_hex) + ", decoded " +
                   outcome.digest + "\n");
      break;
    case Written::failed:
      write_stderr("failed to write " + printable(entry.name) + ": " + os_error_text(outcome.error) + "\n");
      break;
    case Written::done:
      break;
  }
}

// The widest batch of entries whose targets are digested together, per lane: wide enough
// that a refresh of an unchanged folder of a few hundred files reads it in one batch, whose
// files the lanes share out largest first.
constexpr std::size_t BATCH_PER_LANE = 64;

// An entry of the current batch: where it goes and what its target held when the batch
// was digested.
struct BatchEntry {
  std::optional<std::vector<std::string>> parts;  // nothing for a name that could leave the folder
  std::wstring target;
  std::optional<std::string> found;  // the target's digest text; nothing when it is missing
};

// Before an entry's target is looked at, its parent folder: a partial file that a killed run
// left there is removed, and a missing parent is created. `known_parent` is the last parent
// folder found or created, so that entries in one folder look at it once. True when the file
// system changed.
bool prepare_parent(const std::wstring& folder, const BatchEntry& entry, std::wstring& known_parent) {
  if (!entry.parts) return false;
  std::wstring parent = parent_path(entry.target);
  if (parent == known_parent) return false;
  // One call both removes a partial file and tells whether the folder exists.
  const std::wstring partial = join_path(parent, to_wide(PARTIAL_FILE_NAME));
  if (::DeleteFileW(long_path(partial).c_str())) {
    known_parent = std::move(parent);
    return true;
  }
  if (::GetLastError() == ERROR_PATH_NOT_FOUND) {
    const std::vector<std::string>& parts = *entry.parts;
    create_folders_below(folder, parts, parts.empty() ? 0 : parts.size() - 1);  // looked at again next time
    return true;
  }
  known_parent = std::move(parent);
  return false;
}

// Skips, rewrites or writes one entry by its target's digest. `decoder` is reused from entry
// to entry. True when a file was written (or a write was tried).
bool decide_entry(const PackageEntry& entry, const BatchEntry& batched, StreamDecoder& decoder) {
  if (!batched.parts) {
    write_stderr("skipping unsafe path " + printable(entry.name) + "\n");
    return false;
  }
  if (batched.found) {
    const std::string expected = utf8_lossy(entry.md5_hex);
    if (expected == *batched.found) {
      write_stdout("skip " + entry.name + "\n");
      return false;
    }
    write_stdout("writing " + from_wide(batched.target) + "\n" + expected + " -> " + *batched.found + "\n");
  }
  write_entry(entry, batched.target, batched.found.has_value(), decoder);
  return true;
}

}  // namespace

void extract_entries(const std::wstring& folder, const std::vector<PackageEntry>& entries, FolderState state,
                     const std::vector<std::optional<std::string>>* surveyed) {
  if (entries.empty()) return;
  create_folder_chain(folder);
  std::wstring known_parent;
  StreamDecoder decoder;
  DigestReader reader;
  std::vector<BatchEntry> batch;
  std::size_t batch_first = 0;
  std::vector<std::size_t> digested;  // the batch entries whose targets are digested
  std::vector<std::size_t> sizes;     // their compressed sizes
  std::vector<std::wstring> paths;
  const std::size_t widest = BATCH_PER_LANE * reader.lanes.lane_count();
  // Entries first .. last-1 become the batch: their names checked, their targets worked out.
  const auto take_batch = [&](std::size_t first, std::size_t last) {
    batch_first = first;
    batch.assign(last - first, BatchEntry{});
    digested.clear();
    sizes.clear();
    for (std::size_t i = first; i < last; ++i) {
      BatchEntry& b = batch[i - first];
      // The name must stay inside the folder; the target itself keeps the text as
      // stored, with its `.` components.
      b.parts = safe_relative_components(entries[i].name);
      if (!b.parts) continue;
      b.target = join_path(folder, to_wide(entries[i].name));
      digested.push_back(i - first);
      sizes.push_back(entries[i].data.size());
    }
  };
  // In a fresh folder every target is missing, and each write would cut a wide batch short.
  // The survey's digests serve until this run first changes the folder.
  decide_in_batches_surveyed(
      surveyed != nullptr && surveyed->size() == entries.size(), entries.size(),
      state == FolderState::fresh ? 1 : widest, widest,
      [&](std::size_t first, std::size_t last) {
        take_batch(first, last);
        for (std::size_t k : digested) batch[k].found = (*surveyed)[first + k];
      },
      [&](std::size_t first, std::size_t last) {
        take_batch(first, last);
        const std::vector<std::size_t> order = largest_first(sizes);
        paths.clear();
        for (std::size_t k : order) paths.push_back(batch[digested[k]].target);
        std::vector<std::optional<std::string>> found = existing_file_digest_texts(reader, paths);
        for (std::size_t k = 0; k < order.size(); ++k) batch[digested[order[k]]].found = std::move(found[k]);
      },
      [&](std::size_t i) { return prepare_parent(folder, batch[i - batch_first], known_parent); },
      [&](std::size_t i) { return decide_entry(entries[i], batch[i - batch_first], decoder); });
}

}  // namespace korvalin
