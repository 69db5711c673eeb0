/*
 * Reads the package layout: a magic, entry records one after another, then the magic again and the
 * executable's path up to the end of the block. parse_package checks each length against the block
 * before it reads, and one failure rejects the whole package. entry_key turns paths into
 * comparable keys, which entry_key_set sorts for key_set_contains.
 */
#include "package/package.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "common/byte_order.h"
#include "common/unicode.h"
#include "common/utf.h"

namespace korvalin {
namespace {

bool magic_at(ByteView block, std::uint64_t p) {
  return std::memcmp(block.data() + p, PACKAGE_MAGIC.data(), PACKAGE_MAGIC.size()) == 0;
}

std::string_view text_at(ByteView block, std::uint64_t p, std::uint64_t n) {
  return {reinterpret_cast<const char*>(block.data() + p), static_cast<std::size_t>(n)};
}

}  // namespace

// The entries' data are views into `block`, which must outlive the returned package.
std::optional<Package> parse_package(ByteView block) {
  const std::uint64_t L = block.size();
  if (L < 8 || !magic_at(block, 0)) return std::nullopt;
  if (L < 16) return std::nullopt;
  Package package;
  std::uint64_t p = 8;
  for (;;) {
    // Invariant: p + 8 <= L.
    if (magic_at(block, p)) {
      const std::string_view executable = text_at(block, p + 8, L - (p + 8));
      if (!is_valid_utf8(executable)) return std::nullopt;
      package.executable.assign(executable);
      return package;
    }
    const std::uint64_t n = load_be32(block.data() + p);
    // The sums cannot wrap: `n` and `d` are below 2^32 and added in 64 bits.
    if (p + 4 + n > L) return std::nullopt;
    const std::string_view name = text_at(block, p + 4, n);
    if (!is_valid_utf8(name)) return std::nullopt;
    if (p + 4 + n + 4 > L) return std::nullopt;
    const std::uint64_t d = load_be32(block.data() + p + 4 + n);
    if (p + 8 + n + d > L) return std::nullopt;
    if (p + 8 + n + d + 32 > L) return std::nullopt;
    package.entries.push_back(PackageEntry{
        std::string(name),
        block.subspan(static_cast<std::size_t>(p + 8 + n), static_cast<std::size_t>(d)),
        text_at(block, p + 8 + n + d, 32),
    });
    // Four bytes for each of the two lengths and 32 for the MD5 text: with n = 5 and d = 10 the
    // record takes 55.
    p += 40 + n + d;
    if (p + 8 > L) return std::nullopt;
  }
}

std::string entry_key(std::string_view path) {
  std::string key(path);
  // Backslashes are turned first, so a leading `.\` is dropped below just like `./`.
  for (char& c : key)
    if (c == '\\') c = '/';
  std::size_t start = 0;
  while (key.compare(start, 2, "./") == 0) start += 2;
  key.erase(0, start);
  // Entry paths come from validated packages or meta.toml text; keep arbitrary bytes safe.
  return is_valid_utf8(key) ? fold_case_simple(key) : fold_case_simple(utf8_lossy(key));
}

// A sorted vector rather than a hash set: the launcher then carries no hash table code.
std::vector<std::string> entry_key_set(const std::vector<std::string>& paths) {
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const std::string& path : paths) keys.push_back(entry_key(path));
  std::sort(keys.begin(), keys.end());
  return keys;
}

// `key_set` must be sorted, as entry_key_set leaves it, and `key` must come from entry_key.
bool key_set_contains(const std::vector<std::string>& key_set, std::string_view key) {
  return std::binary_search(key_set.begin(), key_set.end(), key, std::less<>());
}

}  // namespace korvalin
