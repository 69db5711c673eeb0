// The stream cache of kvpack pack (--cache DIR): one file per stream, named by everything
// that determines the stream's bytes, so that a file packed again with the same content
// and settings is not compressed again, and the output is the same with or without it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "block_bytes.h"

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

// The cache never stops a pack: a folder that cannot be made or written gives one warning
// line on standard error (once per run), after which the cache only does what it still
// can (nothing, or reading). Safe to use from several threads and several processes at
// once: an entry appears complete (written to a temporary, then renamed) or not at all.
class StreamCache {
 public:
  // Uses `folder`, creating it (and its parents) when missing. `command` ("kvpack pack")
  // starts the warning line.
  StreamCache(std::filesystem::path folder, std::string command);

  // The stream stored for `key`, once checked: it must be at most `largest` bytes, its
  // header must announce a window of at most `window` bits (the memory the launcher needs
  // to decode it), and it must decode completely to `key.size` bytes with MD5 `key.md5`.
  // Nothing when there is no such entry or it fails the check (a later store() replaces it).
  std::optional<BlockBytes> find(const StreamKey& key, std::uint64_t largest, int window) const;

  // Stores `stream` for `key`, replacing any entry of that name.
  void store(const StreamKey& key, const BlockBytes& stream);

 private:
  void warn(const std::string& text);

  std::filesystem::path folder_;
  std::string command_;
  std::atomic<bool> readable_{false};
  std::atomic<bool> writable_{false};
  std::atomic<bool> warned_{false};
};

}  // namespace korvalin
