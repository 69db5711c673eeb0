// Packing a folder into one package, as `kvpack pack` and `kvpack bundle` do it: first the
// folder is read and every refusal is decided (plan_pack), then the files are compressed
// and the package's bytes handed, in order, to whoever writes them (pack_files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "common/result.h"
#include "pack/compress.h"
#include "package/package.h"
#include "pack/source_tree.h"
#include "pack/stream_cache.h"

namespace korvalin {

// What to pack and how.
struct PackSettings {
  std::filesystem::path folder;
  std::string exe;  // --exe as given: a relative path inside the folder
  CompressionSettings compression;
  unsigned jobs = 0;  // 0: one per core
  WalkOptions walk;
  std::filesystem::path cache;  // the stream cache's folder (stream_cache.h); empty: none
  bool no_cache = false;        // --no-cache was given, or --cache-limit 0
  std::uint64_t cache_limit = STREAM_CACHE_DEFAULT_LIMIT;  // --cache-limit: the most bytes its entries take
  bool quiet = false;           // no progress line
  std::string command = "kvpack pack";  // starts the cache's warning line
  // The file being written (pack's -o, bundle's -o). A file of the folder that is this
  // file is left out when it is an earlier package, and refused otherwise.
  std::filesystem::path output;
  // The package the result will be merged over (pack --base): when it has an entry whose
  // key is the program's (entry_key), the program need not be in the folder. Views bytes
  // that outlive the call to plan_pack.
  const Package* base = nullptr;
};

// True when `base` provides the program `exe` to a package merged over it that does not
// carry it: `exe` is the base's program (the same entry key) and the base has its entry.
bool base_provides_program(const Package& base, std::string_view exe);

// The options that choose how files are compressed and which are taken (--quality,
// --window, --jobs, --follow-links, --no-cache, --cache-limit, --quiet), as pack and bundle list them in
// their CommandSpec. Each command lists --cache itself, with its own default.
std::span<const OptionSpec> pack_build_options();

// The settings from a command line read against a CommandSpec that lists --exe, -o,
// --cache and pack_build_options(): the folder is operands[0]. Error: the phrase for
// usage_error.
Result<PackSettings> read_pack_settings(const Arguments& args);

// The folder read and accepted: the files in package order and the program path.
struct PackPlan {
  std::vector<SourceFile> files;                     // sorted by their relative path
  std::string executable;                            // the package's program path (".\...")
  std::vector<std::filesystem::path> empty_folders;  // left out; the caller notes them
};

// Walks the folder and checks everything that can be checked before compressing: the
// folder exists, every file's name is one the launcher installs and every file opens, the
// program is a Windows executable in the folder (or, without one there, an entry of
// `settings.base`) with a path the launcher starts. Error: one line naming the problem.
Result<PackPlan> plan_pack(const PackSettings& settings);

// One line "<command>: note: empty folder <path> is not packed (a package holds only
// files)" on standard error per folder the plan leaves out.
void note_empty_folders(const char* command, const PackPlan& plan);

// Receives the package's bytes in order.
using PackageSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// What pack_files did, for the summary line.
struct PackTotals {
  std::uint64_t content = 0;  // bytes of the files' content
  std::uint64_t written = 0;  // bytes of the package
  std::size_t from_cache = 0;  // streams taken from the cache
};

// The stream cache the settings name (their folder and limit), or nothing without one.
// The caller keeps its entries (StreamCache::keep) once the output is written; a refusal
// before that removes what the run stored.
std::unique_ptr<StreamCache> open_stream_cache(const PackSettings& settings);

// Compresses the plan's files in parallel (taking and keeping streams in `cache`, when
// there is one) and hands the whole package to `sink`, records in sorted order (the same
// bytes for any number of jobs, with or without the cache). Shows progress on standard
// error when it is a terminal and not quiet. Error: one line naming what failed; the sink
// has then had part of a package.
Result<PackTotals> pack_files(const PackPlan& plan, const PackSettings& settings, const PackageSink& sink,
                              StreamCache* cache);

}  // namespace korvalin
