/*
 * Tests the packer's size option, the names and kinds of cache files, the choice of entries to
 * evict, and what a stream cache does to a real folder. The tests above Scratch run tables of
 * inputs through functions that work on names and numbers alone. Those below it plant files in a
 * folder of their own, make their calls, and compare the sorted names that are left with the
 * expected ones, so a file wrongly removed or wrongly kept shows up. The StreamCache tests end the
 * cache's life before that comparison, since entries stored without a call to keep() must be gone
 * by then.
 */
#include "pack/stream_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack/output_file.h"
#include "pack/pack.h"
#include "platform/platform.h"

namespace korvalin {
namespace {

namespace fs = std::filesystem;

// Copies character by character into the path's own character type, wchar_t on Windows and char
// elsewhere. No encoding is converted, so the text must be ASCII.
fs::path::string_type native(std::string_view ascii) { return fs::path::string_type(ascii.begin(), ascii.end()); }

// A process id that no system gives: above Linux's largest pid_max and past the ids
// Windows hands out, but within a signed int.
constexpr unsigned long kNoProcess = 2147483000;

// Units are powers of 1024. 16777215T is the largest whole number of T that fits in 64 bits:
// 16777216T would be 2^24 * 2^40 = 2^64, and stands among the refused texts.
TEST(ParseSize, BytesAndBinaryUnits) {
  const struct {
    const char* text;
    std::uint64_t bytes;
  } accepted[] = {
      {"0", 0},
      {"1", 1},
      {"1048576", 1048576},
      {"1K", 1024},
      {"1k", 1024},
      {"500M", 500ull << 20},
      {"500m", 500ull << 20},
      {"2G", 2ull << 30},
      {"2GB", 2ull << 30},
      {"2GiB", 2ull << 30},
      {"3T", 3ull << 40},
      {"0G", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"16777215T", 16777215ull << 40},
  };
  for (const auto& c : accepted) {
    const Result<std::uint64_t> size = parse_size("--cache-limit", c.text);
    // ASSERT rather than EXPECT: it leaves the test on failure, so the dereference below runs only
    // on a result that holds a value.
    ASSERT_TRUE(size) << c.text << ": " << size.error().text;
    EXPECT_EQ(*size, c.bytes) << c.text;
  }
  // A size is plain decimal digits with at most one known suffix: no sign, blank, fraction,
  // exponent or hex prefix. GB and GiB pass, but Gi, Gb and a lone B do not. 18446744073709551616
  // is 2^64, one above the largest value accepted.
  const char* refused[] = {
      "",   "M",  "-1", "+1", " 1", "1 ", "1.5G", "1e9",  "2X",  "2GG", "2Gi", "2Gb", "2B",
      "0x10", "18446744073709551616", "16777216T", "99999999999999999999G",
  };
  for (const char* text : refused) {
    const Result<std::uint64_t> size = parse_size("--cache-limit", text);
    ASSERT_FALSE(size) << text;
    // The message names the option given as the first argument and quotes the text unchanged, so
    // the empty text appears as ''.
    EXPECT_EQ(size.error().text,
              "--cache-limit must be a size such as 500M, 2G or a number of bytes, not '" + std::string(text) + "'");
  }
}

// The default --help shows is the one the cache applies.
TEST(ParseSize, TheCacheLimitsDefaultIsTheCachesOwn) {
  const auto options = pack_build_options();
  const auto limit = std::find_if(options.begin(), options.end(), [](const OptionSpec& o) { return o.name == "--cache-limit"; });
  // The search must have found the option before its default is read through the iterator.
  ASSERT_NE(limit, options.end());
  const Result<std::uint64_t> size = parse_size("--cache-limit", limit->default_value);
  ASSERT_TRUE(size) << size.error().text;
  // The default exists as the option's text, as the constant and as the initial value in
  // PackSettings. Changing one without the others fails here.
  EXPECT_EQ(*size, STREAM_CACHE_DEFAULT_LIMIT);
  EXPECT_EQ(PackSettings{}.cache_limit, STREAM_CACHE_DEFAULT_LIMIT);
}

// An entry's name holds everything its key holds, and is read back as an entry: keys that
// differ in any part (the content's MD5 or size, the settings) give different names.
TEST(StreamCacheName, EveryPartOfTheKeyInTheNameReadBackAsAnEntry) {
  std::array<std::uint8_t, 16> md5{};
  // Multiples of 17 give the bytes 00, 11, 22 up to ff (15 * 17 = 255). Each byte differs, so a
  // swapped byte or a lost leading zero would show in the name.
  for (std::size_t i = 0; i < md5.size(); ++i) md5[i] = static_cast<std::uint8_t>(i * 17);
  std::array<std::uint8_t, 16> other_md5 = md5;
  other_md5[15] ^= 1;
  // Each later row changes one part of the first row's key. The size 4294967296 is 2^32, which
  // would come out as 0 if it were cut to 32 bits.
  const struct {
    StreamKey key;
    std::string name;
  } cases[] = {
      {{md5, 40000, "q11-w24-brotli-1.1.0-s1"}, "00112233445566778899aabbccddeeff-40000-q11-w24-brotli-1.1.0-s1-c1.br"},
      {{other_md5, 40000, "q11-w24-brotli-1.1.0-s1"}, "00112233445566778899aabbccddeefe-40000-q11-w24-brotli-1.1.0-s1-c1.br"},
      {{md5, 0, "q11-w24-brotli-1.1.0-s1"}, "00112233445566778899aabbccddeeff-0-q11-w24-brotli-1.1.0-s1-c1.br"},
      {{md5, 4294967296, "q11-w24-brotli-1.1.0-s1"}, "00112233445566778899aabbccddeeff-4294967296-q11-w24-brotli-1.1.0-s1-c1.br"},
      {{md5, 40000, "q3-w16-brotli-1.1.0-s1"}, "00112233445566778899aabbccddeeff-40000-q3-w16-brotli-1.1.0-s1-c1.br"},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) {
    const std::string name = stream_cache_name(c.key);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(static_cast<int>(stream_cache_file_kind(native(name)).kind), CacheFileKind::entry) << name;
    names.push_back(name);
  }
  // Sorting brings equal names side by side, so adjacent_find reaches the end only when all the
  // names differ.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// An entry's name is 32 lower-case hex digits, a decimal size, at least one settings part, "c"
// with a number, and ".br", joined by dashes. A temporary is a dot, a full entry name, and
// ".kvpack-", process id, dash, number, ".tmp". The owner is that process id, and 0 for the other
// kinds.
TEST(StreamCacheFileKind, OnlyEntriesAndTheirTemporaries) {
  const std::string entry = "0123456789abcdef0123456789abcdef-40000-q11-w24-brotli-1.1.0-s1-c1.br";
  const struct {
    std::string name;
    int kind;
    unsigned long owner;
  } cases[] = {
      {entry, CacheFileKind::entry, 0},
      {"0123456789abcdef0123456789abcdef-0-q5-c7.br", CacheFileKind::entry, 0},
      {"." + entry + ".kvpack-4242-0.tmp", CacheFileKind::temporary, 4242},
      {"." + entry + ".kvpack-1-17.tmp", CacheFileKind::temporary, 1},
      {"notes.txt", CacheFileKind::other, 0},
      {"0123456789ABCDEF0123456789abcdef-40000-q11-c1.br", CacheFileKind::other, 0},  // upper case
      {"0123456789abcdef0123456789abcde-40000-q11-c1.br", CacheFileKind::other, 0},   // 31 digits
      {"0123456789abcdef0123456789abcdef-4x0-q11-c1.br", CacheFileKind::other, 0},
      {"0123456789abcdef0123456789abcdef-40000-q11-c1.br.bak", CacheFileKind::other, 0},
      {"0123456789abcdef0123456789abcdef-40000-q11-c.br", CacheFileKind::other, 0},
      {"0123456789abcdef0123456789abcdef-40000--c1.br", CacheFileKind::other, 0},
      {"0123456789abcdef0123456789abcdef-40000-q_11-c1.br", CacheFileKind::other, 0},
      {"0123456789abcdef0123456789abcdef-40000-c1.br", CacheFileKind::other, 0},
      {entry + ".kvpack-4242-0.tmp", CacheFileKind::other, 0},        // no leading dot
      {"." + entry + ".kvpack-4242-.tmp", CacheFileKind::other, 0},   // no number
      {"." + entry + ".kvpack--0.tmp", CacheFileKind::other, 0},      // no process id
      {"." + entry + ".kvpack-4242-0.tmp~", CacheFileKind::other, 0},
      {".notes.txt.kvpack-4242-0.tmp", CacheFileKind::other, 0},      // the temporary of another file
  };
  for (const auto& c : cases) {
    const CacheFileKind kind = stream_cache_file_kind(native(c.name));
    EXPECT_EQ(static_cast<int>(kind.kind), c.kind) << c.name;
    EXPECT_EQ(kind.owner, c.owner) << c.name;
  }
}

// The result lists indexes into the input, in the order of eviction, so the input itself need not
// be sorted. Entries of equal use go by name, which puts "0" (index 3) before "a" (index 1).
TEST(EntriesToEvict, LeastRecentlyUsedFirstUntilWithinTheLimit) {
  const std::vector<CacheEntryInfo> entries = {
      {100, 30, "c"}, {200, 10, "a"}, {300, 20, "b"}, {50, 10, "0"}, {400, 40, "d"},
  };  // 1050 bytes; by use: "0" and "a" (10, by name), "b" (20), "c" (30), "d" (40)
  // Eviction stops as soon as the total is at or below the limit. For 999: 1050 - 50 = 1000 is
  // still too much, then 1000 - 200 = 800 fits, giving {3, 1}. For 1000 the first step is enough.
  const struct {
    std::uint64_t limit;
    std::vector<std::size_t> evicted;
  } cases[] = {
      {1050, {}},
      {5000, {}},
      {1049, {3}},
      {1000, {3}},
      {999, {3, 1}},
      {800, {3, 1}},
      {500, {3, 1, 2}},
      {400, {3, 1, 2, 0}},
      {399, {3, 1, 2, 0, 4}},
      {0, {3, 1, 2, 0, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(entries_to_evict(entries, c.limit), c.evicted) << c.limit;
  EXPECT_TRUE(entries_to_evict({}, 0).empty());
}

// The file name must be a dot, the exact target name including its case, and ".kvpack-", process
// id, dash, number, ".tmp", with nothing after it. Anything else gives no owner, as does an empty
// target.
TEST(TemporaryOwner, TheProcessOfATemporaryOfThatName) {
  const struct {
    std::string file;
    std::string target;
    std::optional<unsigned long> owner;
  } cases[] = {
      {".App.exe.kvpack-1234-0.tmp", "App.exe", 1234},
      {".App.exe.kvpack-7-42.tmp", "App.exe", 7},
      {".App.exe.kvpack-1234-0.tmp", "App.ex", std::nullopt},
      {".App.exe.kvpack-1234-0.tmp", "app.exe", std::nullopt},
      {".App.exe.kvpack-1234-0.tmp", "Other.exe", std::nullopt},
      {"App.exe.kvpack-1234-0.tmp", "App.exe", std::nullopt},
      {".App.exe.kvpack-1234-0.tmp.bak", "App.exe", std::nullopt},
      {".App.exe.kvpack-1234-0.tm", "App.exe", std::nullopt},
      {".App.exe.kvpack-1234.tmp", "App.exe", std::nullopt},
      {".App.exe.kvpack--0.tmp", "App.exe", std::nullopt},
      {".App.exe.kvpack-12a4-0.tmp", "App.exe", std::nullopt},
      {".App.exe.kvpack-99999999999-0.tmp", "App.exe", std::nullopt},  // more digits than any id
      {".App.exe.kvpack-1234-0.tmp", ".App.exe.kvpack-1234-0.tmp", std::nullopt},
      {".App.exe.old.kvpack-1234-0.tmp", "App.exe", std::nullopt},
      {".kvpack-1-0.tmp", "", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(temporary_owner(native(c.file), native(c.target)), c.owner) << c.file << " of " << c.target;
  // A long target's temporary carries its name cut short, and is still known.
  const std::string long_name(250, 'x');
  // In full this name would take 1 + 250 + 16 = 267 characters, more than the 255 that common file
  // systems allow. The owner lookup therefore has to match against the shortened target, not the
  // whole one.
  const fs::path::string_type cut = temporary_file_name(native(long_name), ".kvpack-55-3.tmp");
  EXPECT_EQ(temporary_owner(cut, native(long_name)), 55ul);
}

// A folder of this test's own, empty at the start.
struct Scratch {
  fs::path folder;
  // The process id keeps test processes that run at the same time apart. Clearing first matters
  // because an earlier process with the same id may have left its folder behind.
  explicit Scratch(const char* name) : folder(fs::temp_directory_path() / (name + std::to_string(process_id()))) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  ~Scratch() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the whole test program.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  void write(const std::string& name, std::size_t size) const {
    // The unnamed stream is closed at the end of this statement, so the file has its full size on
    // return. Binary mode keeps that size exact.
    std::ofstream(folder / name, std::ios::binary) << std::string(size, 'x');
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted to make them comparable.
    // Folders are listed as well as files.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(RemoveStaleTemporaries, OnlyThoseOfTheTargetWhoseProcessIsGone) {
  const Scratch s("kvpack-stale-");
  // kNoProcess stands in for a process that has ended, and this test's own id for one that is
  // certainly running.
  const std::string dead = std::to_string(kNoProcess), alive = std::to_string(process_id());
  s.write("App.exe", 1);
  s.write(".App.exe.kvpack-" + dead + "-0.tmp", 5);    // left by a killed kvpack: goes
  s.write(".App.exe.kvpack-" + dead + "-11.tmp", 5);   // goes
  s.write(".App.exe.kvpack-" + alive + "-0.tmp", 5);   // a running kvpack's: stays
  s.write(".App.exe.kvpack-" + dead + "-0.tmp.mine", 5);  // the user's: stays
  s.write(".Other.exe.kvpack-" + dead + "-0.tmp", 5);  // another target's: stays
  s.write(".App.exe.kvpack-" + dead + ".tmp", 5);      // not a temporary's name: stays
  fs::create_directory(s.folder / (".App.exe.kvpack-" + dead + "-2.tmp"));  // a folder: stays
  // The count covers just the two files removed, not the candidates that were passed over.
  EXPECT_EQ(remove_stale_temporaries(s.folder / "App.exe"), 2u);
  std::vector<std::string> expected = {
      ".App.exe.kvpack-" + alive + "-0.tmp", ".App.exe.kvpack-" + dead + "-0.tmp.mine",
      ".App.exe.kvpack-" + dead + "-2.tmp", ".App.exe.kvpack-" + dead + ".tmp",
      ".Other.exe.kvpack-" + dead + "-0.tmp", "App.exe",
  };
  // Sorted at run time because the place of the name with the live process id depends on that id's
  // digits.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(s.names(), expected);
}

// Different values of n fill the MD5 with different bytes and so give different entry names, which
// also sort in the order of n.
StreamKey key(std::uint8_t n, std::uint64_t size) {
  StreamKey k{};
  k.md5.fill(n);
  k.size = size;
  k.settings = "q1-w16";
  return k;
}

// BlockBytes carries its total beside its blocks, so size is set to match the single block.
BlockBytes stream_of(std::size_t size) {
  BlockBytes b;
  b.blocks.push_back(std::vector<std::uint8_t>(size, 0x5A));
  b.size = size;
  return b;
}

// The inner braces end each cache's life before the folder is read. The third run shows that an
// entry kept by an earlier run is not undone by a later run that never calls keep().
TEST(StreamCache, KeepsTheRunsEntriesOnlyWhenTold) {
  const Scratch s("kvpack-cache-keep-");
  s.write("notes.txt", 3);
  {
    StreamCache cache(s.folder, "test");
    cache.store(key(1, 10), stream_of(100));
  }  // refused: nothing kept
  EXPECT_EQ(s.names(), std::vector<std::string>{"notes.txt"});
  {
    StreamCache cache(s.folder, "test");
    cache.store(key(1, 10), stream_of(100));
    cache.keep();
  }
  // The parentheses around the vector are needed: braces do not shield commas from the
  // preprocessor, which would split the list into several macro arguments.
  EXPECT_EQ(s.names(), (std::vector<std::string>{stream_cache_name(key(1, 10)), "notes.txt"}));
  {
    StreamCache cache(s.folder, "test");
    cache.store(key(2, 10), stream_of(100));
  }  // refused: the earlier run's entry stays, this run's goes
  EXPECT_EQ(s.names(), (std::vector<std::string>{stream_cache_name(key(1, 10)), "notes.txt"}));
}

TEST(StreamCache, KeepEvictsTheLeastRecentlyUsedToTheLimit) {
  const Scratch s("kvpack-cache-limit-");
  const auto now = fs::file_time_type::clock::now();
  const std::string old_entry = stream_cache_name(key(1, 10)), newer_entry = stream_cache_name(key(2, 10));
  s.write(old_entry, 400);
  s.write(newer_entry, 400);
  s.write("notes.txt", 4000);  // not the cache's: neither counted nor removed
  s.write("." + old_entry + ".kvpack-" + std::to_string(kNoProcess) + "-0.tmp", 10);  // a killed run's: goes
  // The use order comes from the files' write times. They are set an hour apart because two files
  // written in quick succession could carry equal times.
  fs::last_write_time(s.folder / old_entry, now - std::chrono::hours(2));
  fs::last_write_time(s.folder / newer_entry, now - std::chrono::hours(1));
  {
    // With the limit at 1000, the two planted entries and the new one make 400 + 400 + 300 = 1100
    // bytes. Dropping the oldest leaves 700, so the second planted entry stays. Counting notes.txt
    // would have pushed out more.
    StreamCache cache(s.folder, "test", 1000);
    cache.store(key(3, 10), stream_of(300));
    cache.store(key(4, 10), stream_of(1001));  // larger than the limit: not stored
    cache.keep();
  }
  EXPECT_EQ(s.names(), (std::vector<std::string>{newer_entry, stream_cache_name(key(3, 10)), "notes.txt"}));
}

TEST(ClearStreamCache, RemovesEntriesAndStaleTemporariesOnly) {
  const Scratch s("kvpack-cache-clear-");
  const std::string a = stream_cache_name(key(1, 10)), b = stream_cache_name(key(2, 10));
  s.write(a, 100);
  s.write(b, 23);
  s.write("." + a + ".kvpack-" + std::to_string(kNoProcess) + "-0.tmp", 7);
  s.write("." + b + ".kvpack-" + std::to_string(process_id()) + "-0.tmp", 5);  // being written: stays
  s.write("notes.txt", 3);
  s.write("fake-c1.br", 3);
  fs::create_directory(s.folder / stream_cache_name(key(3, 10)));  // a folder of an entry's name: stays
  const Result<ClearedCache> cleared = clear_stream_cache(s.folder);
  ASSERT_TRUE(cleared) << cleared.error().text;
  // The stale temporary counts as an entry here: two entries and one temporary make 3, and 100 +
  // 23 + 7 = 130 bytes.
  EXPECT_EQ(cleared->entries, 3u);
  EXPECT_EQ(cleared->bytes, 130u);
  EXPECT_EQ(s.names(), (std::vector<std::string>{"." + b + ".kvpack-" + std::to_string(process_id()) + "-0.tmp",
                                                 stream_cache_name(key(3, 10)), "fake-c1.br", "notes.txt"}));
  // A folder that does not exist is an empty cache, not an error, whereas a path that names a file
  // fails.
  const Result<ClearedCache> missing = clear_stream_cache(s.folder / "missing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->entries, 0u);
  EXPECT_FALSE(clear_stream_cache(s.folder / "notes.txt"));
}

}  // namespace
}  // namespace korvalin
