#include "stream_cache.h"

#include <cstdio>
#include <system_error>

#include "common/md5.h"
#include "common/read_file.h"
#include "entry_check.h"
#include "output_file.h"
#include "platform.h"
#include "stored_stream.h"

namespace fs = std::filesystem;

namespace korvalin {
namespace {

// The layout of the cache folder and of its entries (a bare Brotli stream each). A change
// to either takes a new number, so that an older kvpack's entries are never read as new.
constexpr int kCacheFormat = 1;

}  // namespace

std::string stream_cache_name(const StreamKey& key) {
  return to_hex(key.md5) + "-" + std::to_string(key.size) + "-" + key.settings + "-c" + std::to_string(kCacheFormat) +
         ".br";
}

StreamCache::StreamCache(fs::path folder, std::string command)
    : folder_(std::move(folder)), command_(std::move(command)) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (!fs::is_directory(folder_, ec)) {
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
  if (!announced || *announced > window) return std::nullopt;
  const DecodedEntry decoded = decode_entry(file.bytes);
  if (!decoded.ok || decoded.size != key.size || decoded.md5_hex != to_hex(key.md5)) return std::nullopt;
  BlockBytes stream;
  stream.size = file.bytes.size();
  if (!file.bytes.empty()) stream.blocks.push_back(std::move(file.bytes));
  return stream;
}

void StreamCache::store(const StreamKey& key, const BlockBytes& stream) {
  if (!writable_) return;
  const fs::path entry = folder_ / stream_cache_name(key);
  Result<OutputFile> out = OutputFile::create(entry);
  std::optional<std::string> error;
  if (!out) {
    error = out.error();
  } else {
    for (const std::vector<std::uint8_t>& block : stream.blocks) out->write(block.data(), block.size());
    error = out->commit();
  }
  if (error) {
    // Windows refuses to rename over a file that another pack has open or is renaming into
    // place itself; the entry is there then, and is checked when it is used.
    std::error_code ec;
    if (fs::exists(entry, ec)) return;
    writable_ = false;
    warn(*error + "; the stream cache gets no new entries in this run");
  }
}

void StreamCache::warn(const std::string& text) {
  if (warned_.exchange(true)) return;
  std::fprintf(stderr, "%s: warning: %s\n", command_.c_str(), text.c_str());
}

}  // namespace korvalin
