// kvpack cache clear: empties a stream cache folder of what the cache owns.
#include <cstdio>
#include <string>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "pack/entry_check.h"
#include "platform/platform.h"
#include "pack/stream_cache.h"

namespace fs = std::filesystem;

namespace korvalin {
namespace {

// This text only names the operand for the usage line; run_cache itself compares the word that was
// typed.
constexpr std::string_view kCacheOperands[] = {"clear"};
constexpr OptionSpec kCacheOptions[] = {
    {"--cache", "", "<folder>",
     "the cache folder to clear (default: the user's, where kvpack bundle keeps its streams: "
     "$XDG_CACHE_HOME/korvalin/kvpack or ~/.cache/korvalin/kvpack; %LOCALAPPDATA%\\korvalin\\kvpack-cache on Windows)"},
};

}  // namespace

const CommandSpec kCacheCommand{
    "cache", kCacheOperands,
    "clear: removes the stream cache's entries from the folder (and the temporaries of entries\n"
    "a kvpack that no longer runs left), and nothing else: every other file and folder in it\n"
    "stays. Says how many entries it removed and their bytes. A folder that does not exist\n"
    "holds nothing. The cache otherwise keeps itself within --cache-limit of pack and bundle.\n",
    kCacheOptions};

// Settles on one folder, has clear_stream_cache empty it, and reports the totals it returns.
// Failures in choosing the folder return before anything is removed.
int run_cache(int argc, char** argv) {
  const CommandLine line = read_command_line(kCacheCommand, argc, argv);
  if (line.exit_now) return *line.exit_now;
  const Arguments& args = line.arguments;
  // The action word is checked before a folder is chosen, so a mistyped action removes nothing.
  if (args.operands[0] != "clear")
    return usage_error(kCacheCommand, "unknown action '" + printable(args.operands[0]) + "' (only clear)");
  fs::path folder;
  if (const std::optional<std::string_view> given = args.value("--cache")) {
    // An empty name is an error and does not fall back to the user's folder, so a blank --cache
    // value cannot clear a cache the user did not name.
    if (given->empty()) return usage_error(kCacheCommand, "the cache folder name is empty");
    folder = path_from_argument(*given);
  } else if (const std::optional<fs::path> user = user_cache_folder()) {
    folder = *user;
  } else {
    return fail("cache", "no cache folder: the variables that name the user's are unset; give --cache <folder>");
  }
  const Result<ClearedCache> cleared = clear_stream_cache(folder);
  if (!cleared) return fail("cache", cleared.error().text);
  // One entry prints as "removed 1 entry, 2048 bytes, from ...", while zero takes the plural. The
  // cast makes the byte count match %llu whatever its integer type is.
  std::printf("removed %zu %s, %llu bytes, from %s\n", cleared->entries, cleared->entries == 1 ? "entry" : "entries",
              static_cast<unsigned long long>(cleared->bytes), path_for_message(folder).c_str());
  return KVPACK_DONE;
}

}  // namespace korvalin
