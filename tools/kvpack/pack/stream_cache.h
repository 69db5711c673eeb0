// The stream cache of kvpack pack (--cache DIR): one file per stream, named by everything
// that determines the stream's bytes, so that a file packed again with the same content
// and settings is not compressed again, and the output is the same with or without it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pack/block_bytes.h"
#include "common/result.h"

namespace korvalin {

// What determines a stream's bytes. The content is named by its MD5 and its size: the
// cache is the packing developer's own folder, not a boundary against someone who crafts
// colliding files (whoever could plant those could as well write the cache folder), an
// accidental collision of MD5 and size together is out of reach, and MD5 is what the
// package itself records as the content's identity. `settings` names the rest (quality,
// window, encoder version, the rule that chooses a stored stream), as letters, digits and
// '-' only.
struct StreamKey {
  std::array<std::uint8_t, 16> md5;
  std::uint64_t size = 0;
  std::string settings;
};

// The entry's file name for `key` (inside the cache folder).
std::string stream_cache_name(const StreamKey& key);

// The most bytes the entries of a cache folder take when no --cache-limit is given: 2 GiB
// (the option's default in pack.cpp's table, "2G", names the same size).
inline constexpr std::uint64_t STREAM_CACHE_DEFAULT_LIMIT = std::uint64_t{2} << 30;

// A size as --cache-limit takes it: a whole number of bytes, or one followed by K, M, G or
// T (either case, optionally with "B" or "iB" after it) for KiB, MiB, GiB or TiB: "0",
// "1048576", "500M", "2G", "2GiB". Error: "<name> must be a size such as 500M, 2G or a
// number of bytes, not '<text>'" (also for a size of 2^64 bytes or more).
Result<std::uint64_t> parse_size(std::string_view name, std::string_view text);

// What a file in a cache folder is to the cache. Entries are named as stream_cache_name
// names them, of any earlier cache format too: <32 hex digits>-<digits>-<settings>-c<digits>.br
// (settings: letters, digits, '-' and '.'). A temporary is the one an OutputFile writes
// for an entry (output_file.h's temporary_owner); `owner` is its process id.
struct CacheFileKind {
  enum { other, entry, temporary } kind = other;
  unsigned long owner = 0;
};
CacheFileKind stream_cache_file_kind(const std::filesystem::path::string_type& name);

// One entry of a cache folder, for choosing what to evict.
struct CacheEntryInfo {
  std::uint64_t size = 0;
  std::int64_t used = 0;  // its last use (the entry's modification time), in any unit that orders
  std::string name;       // orders entries used at the same time
};

// The entries to remove, least recently used first, until the others take at most `limit`
// bytes: indices into `entries`, in the order they go. Entries used at the same time go in
// the order of their names.
std::vector<std::size_t> entries_to_evict(const std::vector<CacheEntryInfo>& entries, std::uint64_t limit);

// What `kvpack cache clear` removed.
struct ClearedCache {
  std::size_t entries = 0;
  std::uint64_t bytes = 0;
};

// Removes the entries in `folder` and the temporaries of entries whose kvpack is no longer
// running; nothing else (no other file, no folder, no link). A missing folder holds
// nothing. Error: `folder` is not a folder, or a file of the cache that cannot be removed
// (one line naming it).
Result<ClearedCache> clear_stream_cache(const std::filesystem::path& folder);

// The cache never stops a pack: a folder that cannot be made or written gives one warning
// line on standard error (once per run), after which the cache only does what it still
// can (nothing, or reading). Safe to use from several threads and several processes at
// once: an entry appears complete (written to a temporary, then renamed) or not at all.
//
// The entries stored in a run stay only when the run keeps them (keep(), once its output
// is written): a run that is refused, fails or unwinds removes them again, so that no
// input that was refused leaves a stream behind. The folder's entries are held to a size
// limit, the least recently used (the oldest modification time: an entry used is touched)
// removed first.
class StreamCache {
 public:
  // Uses `folder`, creating it (and its parents) when missing. `command` ("kvpack pack")
  // starts the warning line. `limit` (above 0) is the most bytes its entries take.
  StreamCache(std::filesystem::path folder, std::string command, std::uint64_t limit = STREAM_CACHE_DEFAULT_LIMIT);

  // Removes the entries this run stored, unless keep() was called.
  ~StreamCache();
  StreamCache(const StreamCache&) = delete;
  StreamCache& operator=(const StreamCache&) = delete;

  // The stream stored for `key`, once checked: it must be at most `largest` bytes, its
  // header must announce a window of at most `window` bits (the memory the launcher needs
  // to decode it), and it must decode completely to `key.size` bytes with MD5 `key.md5`.
  // Nothing when there is no such entry or it fails the check (a later store() replaces it).
  // An entry found is marked used now.
  std::optional<BlockBytes> find(const StreamKey& key, std::uint64_t largest, int window) const;

  // Stores `stream` for `key`, replacing any entry of that name; a stream larger than the
  // limit is not stored.
  void store(const StreamKey& key, const BlockBytes& stream);

  // The run succeeded: its entries stay. Then the least recently used entries are removed
  // until the folder's entries take at most the limit, and the temporaries of entries left
  // by a kvpack that is no longer running go too. Call once, from one thread.
  void keep();

 private:
  void warn(const std::string& text);

  std::filesystem::path folder_;
  std::string command_;
  std::uint64_t limit_;
  std::mutex stored_mutex_;
  std::vector<std::filesystem::path> stored_;  // this run's entries, until keep()
  bool kept_ = false;
  std::atomic<bool> readable_{false};
  std::atomic<bool> writable_{false};
  std::atomic<bool> warned_{false};
};

}  // namespace korvalin
