/*
 * Keeps finished Brotli streams as single files in one folder and hands them back only after
 * decoding them again. A name built from the key leads find and store to the same file, and that
 * pattern, read backwards, decides which files clearing and eviction may touch. store notes each
 * path it commits; the destructor removes those paths unless keep came first, and keep also trims
 * the folder to its limit. Two flags, set once the folder is there, gate reading and writing, and
 * a failed store may clear only the second.
 */
#include "pack/stream_cache.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <numeric>
#include <system_error>

#include "common/md5.h"
#include "common/read_file.h"
#include "pack/entry_check.h"
#include "pack/output_file.h"
#include "platform/platform.h"
#include "pack/stored_stream.h"

namespace fs = std::filesystem;

namespace korvalin {
namespace {

// The layout of the cache folder and of its entries (a bare Brotli stream each). A change
// to either takes a new number, so that an older kvpack's entries are never read as new.
constexpr int kCacheFormat = 1;

// Plain range checks do not depend on the locale, and a negative char simply fails them.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// True for a name stream_cache_name gives, in any cache format.
bool is_entry_name(std::string_view name) {
  // The name is taken apart from both ends, hash and size from the front, ending and format from
  // the back, because the settings between them may contain '-' themselves.
  constexpr std::size_t kHex = 32;
  constexpr std::string_view kEnd = ".br";
  // The length test comes first, so that the 32 characters and the '-' after them exist before
  // they are read.
  if (name.size() < kHex + 1 || !std::all_of(name.begin(), name.begin() + kHex, is_hex) || name[kHex] != '-')
    return false;
  name.remove_prefix(kHex + 1);
  std::size_t digits = 0;
  while (digits < name.size() && is_digit(name[digits])) ++digits;
  if (digits == 0 || digits == name.size() || name[digits] != '-') return false;
  name.remove_prefix(digits + 1);
  if (name.size() < kEnd.size() || name.substr(name.size() - kEnd.size()) != kEnd) return false;
  name.remove_suffix(kEnd.size());
  // The last "-c" is the format mark, as the settings may hold one too: "q11-c2-c1" gives settings
  // "q11-c2" and format 1. Position 0 would mean empty settings.
  const std::size_t format = name.rfind("-c");
  if (format == std::string_view::npos || format == 0 || format + 2 == name.size() ||
      !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(format + 2), name.end(), is_digit))
    return false;
  return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(format), [](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
  });
}

// A file of the cache folder found by a walk: its path, size and kind.
struct CacheFile {
  fs::path path;
  std::uint64_t size = 0;
  // Ticks of the file clock; only their order matters.
  std::int64_t used = 0;
  CacheFileKind kind;
};

// The regular files of `folder` that the cache owns (no links, no folders).
std::vector<CacheFile> cache_files(const fs::path& folder, std::error_code& ec) {
  std::vector<CacheFile> files;
  // A failed step sets ec and ends the loop, so the list then holds just the files seen before it.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    CacheFile file;
    file.kind = stream_cache_file_kind(it->path().filename().native());
    std::error_code file_ec;
    // symlink_status looks at the link itself, so a link named like an entry is skipped instead of
    // followed.
    if (file.kind.kind == CacheFileKind::other || !fs::is_regular_file(fs::symlink_status(it->path(), file_ec)))
      continue;
    file.path = it->path();
    file.size = fs::file_size(file.path, file_ec);
    if (file_ec) continue;  // gone meanwhile: another kvpack removed or replaced it
    // On failure the library returns the minimum time, which makes the file the first to be
    // evicted.
    file.used = fs::last_write_time(file.path, file_ec).time_since_epoch().count();
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

std::string stream_cache_name(const StreamKey& key) {
  // A size of 1000 with settings "q11" gives "<32 hex digits>-1000-q11-c1.br". is_entry_name must
  // accept whatever is built here, or the entry is neither cleared nor evicted.
  return to_hex(key.md5) + "-" + std::to_string(key.size) + "-" + key.settings + "-c" + std::to_string(kCacheFormat) +
         ".br";
}

Result<std::uint64_t> parse_size(std::string_view name, std::string_view text) {
  const auto refuse = [&] {
    return make_error(std::string(name) + " must be a size such as 500M, 2G or a number of bytes, not '" +
                      printable(text) + "'");
  };
  std::size_t digits = 0;
  std::uint64_t value = 0;
  for (; digits < text.size() && is_digit(text[digits]); ++digits) {
    const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
    // Tests before multiplying, since unsigned overflow would wrap unseen: after
    // 1844674407370955161 a digit 5 still fits (2^64 - 1) and a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return refuse();
    value = value * 10 + digit;
  }
  if (digits == 0) return refuse();
  std::string_view unit = text.substr(digits);
  int shift = 0;
  if (!unit.empty()) {
    constexpr std::string_view kUnits = "KMGT";
    // Clearing bit 0x20 turns 'k' (0x6B) into 'K' (0x4B), so either case is found. "500B" is
    // refused here, as "B" may only follow a unit letter.
    const std::size_t at = kUnits.find(static_cast<char>(unit[0] & ~0x20));
    if (at == std::string_view::npos) return refuse();
    // K is at 0 and shifts by 10, G is at 2 and shifts by 30, so "2G" becomes 2 << 30 =
    // 2147483648.
    shift = 10 * static_cast<int>(at + 1);
    unit.remove_prefix(1);
    if (!unit.empty() && unit != "B" && unit != "iB") return refuse();
    // No set bit may be shifted out: 16777215T passes, while 16777216T would be 2^64.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> shift)) return refuse();
  }
  return value << shift;
}

CacheFileKind stream_cache_file_kind(const fs::path::string_type& native) {
  std::string name;
  for (const auto c : native) {
    // A negative char converts to a large unsigned value, so this one test serves char and wchar_t
    // names alike. The cache's own names are ASCII.
    if (static_cast<std::uint32_t>(c) >= 0x80) return {};
    name.push_back(static_cast<char>(c));
  }
  if (is_entry_name(name)) return {CacheFileKind::entry, 0};
  // A temporary is '.', the entry's name, then ".kvpack-" and a rest that temporary_owner reads.
  // If the mark is at 0, the count below wraps and the text tested starts with 'k', which is no
  // hex digit.
  const std::size_t start = name.rfind(".kvpack-");
  if (name.empty() || name[0] != '.' || start == std::string::npos || !is_entry_name(name.substr(1, start - 1))) return {};
  const std::string entry = name.substr(1, start - 1);
  const std::optional<unsigned long> owner = temporary_owner(native, fs::path::string_type(entry.begin(), entry.end()));
  if (!owner) return {};
  return {CacheFileKind::temporary, *owner};
}

std::vector<std::size_t> entries_to_evict(const std::vector<CacheEntryInfo>& entries, std::uint64_t limit) {
  std::uint64_t total = 0;
  for (const CacheEntryInfo& e : entries) total += e.size;
  std::vector<std::size_t> order(entries.size());
  // Indices are sorted instead of the entries, so the result still refers to the caller's vector.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (entries[a].used != entries[b].used) return entries[a].used < entries[b].used;
    return entries[a].name < entries[b].name;
  });
  std::vector<std::size_t> evicted;
  for (std::size_t i : order) {
    // With sizes 5, 3 and 4 from oldest to newest and a limit of 8, the total of 12 drops to 7
    // after the first, and the other two stay.
    if (total <= limit) break;
    evicted.push_back(i);
    total -= entries[i].size;
  }
  return evicted;
}

Result<ClearedCache> clear_stream_cache(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) return ClearedCache{};
  if (!fs::is_directory(status)) return make_error(path_for_message(folder) + " is not a folder");
  const std::vector<CacheFile> files = cache_files(folder, ec);
  if (ec) return make_error("cannot read the folder " + path_for_message(folder) + ": " + ec.message());
  ClearedCache cleared;
  for (const CacheFile& file : files) {
    // A running process may still be writing its temporary and need it for the rename.
    if (file.kind.kind == CacheFileKind::temporary && process_running(file.kind.owner)) continue;
    std::error_code remove_ec;
    if (!fs::remove(file.path, remove_ec)) {
      if (!remove_ec) continue;  // gone meanwhile
      return make_error("cannot remove " + path_for_message(file.path) + ": " + remove_ec.message() + " (removed " +
                        std::to_string(cleared.entries) + " before it)");
    }
    // Removed temporaries are counted here together with the entries.
    ++cleared.entries;
    cleared.bytes += file.size;
  }
  return cleared;
}

StreamCache::StreamCache(fs::path folder, std::string command, std::uint64_t limit)
    : folder_(std::move(folder)), command_(std::move(command)), limit_(limit) {
  std::error_code ec;
  // The check below decides, not this call's result, so a folder that was already there is
  // accepted.
  fs::create_directories(folder_, ec);
  if (!fs::is_directory(folder_, ec)) {
    // Both flags stay false on this path, so find and store return at once.
    warn("the stream cache " + path_for_message(folder_) + " is not a folder and cannot be made one" +
         (ec ? " (" + ec.message() + ")" : std::string()) + "; packing without it");
    return;
  }
  readable_ = true;
  writable_ = true;
}

std::optional<BlockBytes> StreamCache::find(const StreamKey& key, std::uint64_t largest, int window) const {
  if (!readable_) return std::nullopt;
  const fs::path entry = folder_ / stream_cache_name(key);
  WholeFile file = read_whole_file(entry.c_str(), largest);
  if (file.failure != ReadFailure::none) return std::nullopt;
  // The entry's name names the window, but its bytes are what the launcher will decode.
  const std::optional<int> announced = stream_window_bits(file.bytes);
  // Checked before decoding, so that a stream with too large a window costs no decode.
  if (!announced || *announced > window) return std::nullopt;
  const DecodedEntry decoded = decode_entry(file.bytes);
  if (!decoded.ok || decoded.size != key.size || decoded.md5_hex != to_hex(key.md5)) return std::nullopt;
  // Marks it used, for the order of eviction; an entry whose time cannot be set is only
  // evicted sooner than it might be.
  std::error_code touch_ec;
  fs::last_write_time(entry, fs::file_time_type::clock::now(), touch_ec);
  BlockBytes stream;
  stream.size = file.bytes.size();
  if (!file.bytes.empty()) stream.blocks.push_back(std::move(file.bytes));
  return stream;
}

StreamCache::~StreamCache() {
  // A stored entry that replaced an older one is removed as well; the older one does not come
  // back.
  if (kept_) return;
  for (const fs::path& entry : stored_) {
    std::error_code ignored;  // an entry that stays is used only once it passes find's check
    fs::remove(entry, ignored);
  }
}

void StreamCache::store(const StreamKey& key, const BlockBytes& stream) {
  if (!writable_ || stream.size > limit_) return;
  const fs::path entry = folder_ / stream_cache_name(key);
  Result<OutputFile> out = OutputFile::create(entry);
  std::optional<std::string> error;
  if (!out) {
    error = out.error().text;
  } else {
    for (const std::vector<std::uint8_t>& block : stream.blocks) out->write(block.data(), block.size());
    error = out->commit();
  }
  if (!error) {
    // The lock covers only the list; the files are written outside it, so threads do not wait for
    // each other's output.
    std::lock_guard<std::mutex> lock(stored_mutex_);
    stored_.push_back(entry);
    return;
  }
  // Windows refuses to rename over a file that another pack has open or is renaming into
  // place itself; the entry is there then, and is checked when it is used.
  std::error_code ec;
  if (fs::exists(entry, ec)) return;
  // This ends later stores and the trimming in keep, while find goes on reading.
  writable_ = false;
  warn(*error + "; the stream cache gets no new entries in this run");
}

void StreamCache::keep() {
  // Set ahead of the early return, so that entries stored before writing was switched off survive
  // the destructor.
  kept_ = true;
  stored_.clear();
  if (!writable_) return;
  std::error_code ec;
  const std::vector<CacheFile> files = cache_files(folder_, ec);
  std::vector<CacheEntryInfo> entries;
  // Filled in step with `entries`, so an index from entries_to_evict fits both. The pointers hold
  // because `files` does not change any more.
  std::vector<const CacheFile*> entry_files;
  for (const CacheFile& file : files) {
    if (file.kind.kind == CacheFileKind::temporary) {
      std::error_code ignored;  // a temporary that stays is only bytes until the next run
      if (!process_running(file.kind.owner)) fs::remove(file.path, ignored);
      continue;
    }
    entries.push_back({file.size, file.used, path_for_message(file.path.filename())});
    entry_files.push_back(&file);
  }
  for (std::size_t i : entries_to_evict(entries, limit_)) {
    std::error_code remove_ec;
    fs::remove(entry_files[i]->path, remove_ec);
    // remove returning false without an error means the file was already gone, which is no
    // failure.
    if (remove_ec) {
      warn("cannot remove " + path_for_message(entry_files[i]->path) + " to keep the stream cache within its limit: " +
           remove_ec.message());
      return;
    }
  }
}

void StreamCache::warn(const std::string& text) {
  // exchange lets just one caller through, even when several threads fail at once.
  if (warned_.exchange(true)) return;
  std::fprintf(stderr, "%s: warning: %s\n", command_.c_str(), text.c_str());
}

}  // namespace korvalin
