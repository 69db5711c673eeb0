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

// Where an entry goes.
struct Target {
  std::optional<std::vector<std::string>> parts;  // nothing for a name that could leave the folder
  std::wstring path;                               // `folder` + '\' + the name as stored
};

// The name must stay inside the folder; the target itself keeps the text as stored, with
// its `.` components.
std::vector<Target> targets_of(const std::wstring& folder, const std::vector<PackageEntry>& entries) {
  std::vector<Target> targets(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    targets[i].parts = safe_relative_components(entries[i].name);
    if (targets[i].parts) targets[i].path = join_path(folder, to_wide(entries[i].name));
  }
  return targets;
}

// The digest texts of the targets, computed a batch ahead when DigestBatches says so: from
// the survey, or read from the files, several at a time through the MD5 lanes.
class TargetDigests {
 public:
  TargetDigests(const std::vector<PackageEntry>& entries, const std::vector<Target>& targets, FolderState state,
                const std::vector<std::optional<std::string>>* surveyed)
      : entries_(entries),
        targets_(targets),
        surveyed_(surveyed != nullptr && surveyed->size() == entries.size() ? surveyed : nullptr),
        // In a fresh folder every target is missing, and each write would cut a wide batch short.
        batches_(entries.size(), state == FolderState::fresh ? 1 : widest(), widest(), surveyed_ != nullptr) {}

  // Entry i's target's digest text, nothing when it is missing; taken after the last change
  // told to changed_from.
  const std::optional<std::string>& of(std::size_t i) {
    if (batches_.needs(i)) compute(batches_.next_batch(i));
    return found_[i - first_];
  }

  // The file system changed: the digests of entries i and later are stale.
  void changed_from(std::size_t i) { batches_.changed_from(i); }

 private:
  std::size_t widest() const { return BATCH_PER_LANE * reader_.lanes.lane_count(); }

  void compute(const DigestBatch& batch) {
    first_ = batch.first;
    found_.assign(batch.last - batch.first, std::nullopt);
    if (batch.surveyed) {
      for (std::size_t i = batch.first; i < batch.last; ++i) found_[i - first_] = (*surveyed_)[i];
      return;
    }
    std::vector<std::size_t> read;  // the entries whose targets are read
    std::vector<std::size_t> sizes;  // their compressed sizes
    for (std::size_t i = batch.first; i < batch.last; ++i) {
      if (!targets_[i].parts) continue;
      read.push_back(i);
      sizes.push_back(entries_[i].data.size());
    }
    const std::vector<std::size_t> order = largest_first(sizes);
    std::vector<std::wstring> paths;
    paths.reserve(order.size());
    for (std::size_t k : order) paths.push_back(targets_[read[k]].path);
    std::vector<std::optional<std::string>> found = existing_file_digest_texts(reader_, paths);
    for (std::size_t k = 0; k < order.size(); ++k) found_[read[order[k]] - first_] = std::move(found[k]);
  }

  const std::vector<PackageEntry>& entries_;
  const std::vector<Target>& targets_;
  const std::vector<std::optional<std::string>>* surveyed_;
  DigestReader reader_;
  DigestBatches batches_;
  std::size_t first_ = 0;                          // the entry of found_[0]
  std::vector<std::optional<std::string>> found_;  // the digests of the last batch
};

// Before an entry's target is looked at, its parent folder: a partial file that a killed run
// left there is removed, and a missing parent is created. `known_parent` is the last parent
// folder found or created, so that entries in one folder look at it once. True when the file
// system changed.
bool prepare_parent(const std::wstring& folder, const Target& target, std::wstring& known_parent) {
  std::wstring parent = parent_path(target.path);
  if (parent == known_parent) return false;
  // One call both removes a partial file and tells whether the folder exists.
  const std::wstring partial = join_path(parent, to_wide(PARTIAL_FILE_NAME));
  if (::DeleteFileW(long_path(partial).c_str())) {
    known_parent = std::move(parent);
    return true;
  }
  if (::GetLastError() == ERROR_PATH_NOT_FOUND) {
    const std::vector<std::string>& parts = *target.parts;
    // A failure shows when the entry is written; the folder is looked at again next time.
    (void)create_folders_below(folder, parts, parts.empty() ? 0 : parts.size() - 1);
    return true;
  }
  known_parent = std::move(parent);
  return false;
}

}  // namespace

void extract_entries(const std::wstring& folder, const std::vector<PackageEntry>& entries, FolderState state,
                     const std::vector<std::optional<std::string>>* surveyed) {
  if (entries.empty()) return;
  // A failure shows as each entry's write fails.
  (void)create_folder_chain(folder);
  const std::vector<Target> targets = targets_of(folder, entries);
  TargetDigests digests(entries, targets, state, surveyed);
  StreamDecoder decoder;  // reused from entry to entry
  std::wstring known_parent;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PackageEntry& entry = entries[i];
    const Target& target = targets[i];
    if (!target.parts) {
      write_stderr("skipping unsafe path " + printable(entry.name) + "\n");
      continue;
    }
    if (prepare_parent(folder, target, known_parent)) digests.changed_from(i);
    // The installed file: its digest decides whether it is skipped, replaced or written.
    const std::optional<std::string>& found = digests.of(i);
    if (found) {
      const std::string expected = utf8_lossy(entry.md5_hex);
      if (expected == *found) {
        write_stdout("skip " + entry.name + "\n");
        continue;
      }
      write_stdout("writing " + from_wide(target.path) + "\n" + expected + " -> " + *found + "\n");
    }
    write_entry(entry, target.path, found.has_value(), decoder);
    // Two names can be one file: the digests of the later entries are stale.
    digests.changed_from(i + 1);
  }
}

}  // namespace korvalin
