// korvalin.log, the lines of the latest runs in the install folder. The pieces that need no
// Windows call: the header line of a run, the run's entry, and how the file stays bounded.
//
// Layout: one entry per run, oldest first. An entry is a header line
//   --- 2026-12-18 07:51:35 UTC korvalin-portable.exe --silent-install "a b"
// (the run's start in UTC, the launcher's file name, its arguments quoted as on a command
// line), then every line the run wrote to standard output and standard error, in the order
// written, byte for byte. A run whose lines alone pass the limit keeps its newest lines
// behind a line "... <n> earlier bytes of this run left out". The file is appended to while
// it stays within LOG_LIMIT, and otherwise cut to the newest whole runs within
// LOG_TRIM_SIZE. No run line starts with
// "--- " (each starts with a word of its own), so the headers divide the file into runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_tail.h"

namespace korvalin {

// The largest size of korvalin.log, in bytes: 1 MiB.
inline constexpr std::size_t LOG_LIMIT = 1024 * 1024;

// What a log that an entry would take past LOG_LIMIT is cut down to, the entry included:
// half the limit, so that the runs after it append again for a while (a cut reads and
// rewrites the whole file).
inline constexpr std::size_t LOG_TRIM_SIZE = LOG_LIMIT / 2;

// What begins every header line.
inline constexpr std::string_view LOG_HEADER_PREFIX = "--- ";

// A moment in UTC, as the system clock gives it.
struct UtcTime {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The header line of a run, line feed included: LOG_HEADER_PREFIX, `start` as
// "YYYY-MM-DD hh:mm:ss UTC", the launcher's file name ("?" when unknown), and each
// argument after a blank. Names and arguments pass through printable(), so no line break or
// control character gets in (a tab shows as \x09); an argument is then put in double
// quotes when it is empty or holds a blank or a quote (a quote written \"). The arguments
// are cut after 1024 bytes with "...".
std::string log_header_line(const UtcTime& start, std::string_view launcher_name,
                            const std::vector<std::string>& arguments);

// The run's entry: `header`, then the run's lines (`lines.text`, after `lines.dropped` bytes
// that were let go), with the newest whole lines kept so that the entry fits in `limit`
// bytes, and a "... <n> earlier bytes of this run left out" line after the header when any
// were let go. A last line without its line break gets one. The header always stays.
std::string log_entry(std::string_view header, const TextTail& lines, std::size_t limit);

// True when an entry of `entry_size` bytes appended to a log of `log_size` bytes keeps it
// within `limit`: then the entry is appended, and nothing is read.
bool log_entry_appends(std::uint64_t log_size, std::size_t entry_size, std::size_t limit);

// The whole new log when the entry does not simply append: the newest whole runs of `log`
// (each from its header line on) that fit beside `entry` within `keep` bytes, then `entry`
// (alone when it takes `keep` or more). Whatever comes before the first header is dropped;
// a last line of `log` without its line break gets one. The caller passes an empty `log`
// for a file larger than LOG_LIMIT: not one a launcher left.
std::string trimmed_log(std::string_view log, std::string_view entry, std::size_t keep);

}  // namespace korvalin
