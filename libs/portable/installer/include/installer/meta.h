// The install folder's meta.toml: the stamp of the installed package and the names of the
// files that a package resource provided. Read line by line, never by a TOML reader: values
// are written raw, so the file is not valid TOML in general.
//
//   timestamp = <stamp, decimal>\n
//   app_id = <the launcher's app id>\n     only from a launcher with an app id
//   file = <name exactly as held>\n        one per recorded name
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/reserved_names.h"

namespace korvalin {

inline constexpr std::string_view STAMP_PREFIX = "timestamp = ";
inline constexpr std::string_view FILE_PREFIX = "file = ";
inline constexpr std::string_view APP_ID_PREFIX = "app_id = ";

// How much of a meta.toml the owner check reads: a stamp line the launcher writes (at most
// 20 digits) and an app id line of the longest app id (package/app_id.h), CR LF ends.
inline constexpr std::size_t META_HEAD_BYTES = 12 + 20 + 2 + 9 + 128 + 2;

// A meta.toml larger than this counts as unreadable: the launcher never writes one nearly
// this large, and reading one without a bound would let any size cost memory and time.
inline constexpr std::uint64_t META_SIZE_LIMIT = 16 * 1024 * 1024;

// Takes the first line off `rest` into `line`; false when `rest` is empty. Lines end at LF;
// a CR directly before an LF is dropped; a last line without LF counts as a line and keeps
// a CR at its end. An empty text, or one ending in LF, adds no empty line after the last
// LF. The line views the text.
bool next_meta_line(std::string_view& rest, std::string_view& line);

// The stamp of a meta text: the first line that starts with exactly "timestamp = " and,
// with every occurrence of "timestamp = " removed, is an optional '+' and one or more
// decimal digits with a value that fits in 64 bits. Nothing when no line qualifies.
// Used for the built-in meta text and for meta.toml alike.
std::optional<std::uint64_t> read_stamp(std::string_view text);

// The values of the lines that start with exactly "file = ", with Unicode white space
// trimmed at both ends, in file order. `valid_utf8` must be valid UTF-8.
std::vector<std::string> read_recorded_names(std::string_view valid_utf8);

// The whole text of meta.toml: the stamp line, the "app_id = " line when `app_id` is not
// empty, then one "file = " line per name, LF ends.
std::string write_meta(std::uint64_t stamp, const std::vector<std::string>& names, std::string_view app_id = {});

// The app id a meta.toml records: the rest of its second line (next_meta_line) when that
// line starts with exactly "app_id = ", where write_meta puts it; empty when none. `head` is
// the file's text or its start (META_HEAD_BYTES are enough for what the launcher writes).
std::string_view recorded_app_id(std::string_view head);

// True when an install folder whose meta.toml records `recorded` (empty: none) belongs to
// the launcher whose app id is `own` (empty: none): both none, or both the same after
// to_lower_full, the folder name's lower-casing. A recorded id that is not UTF-8 is another.
bool same_app_id(std::string_view recorded, std::string_view own);

// How much work a run does, and the stamp it records at the end.
struct InstallDecision {
  bool full = false;
  std::uint64_t stamp = 0;
};

// The stamp a built-in meta text asks a run to record: nothing when the text holds no
// stamp or stamp 0, in which case every run refreshes and meta.toml need not be read.
std::optional<std::uint64_t> builtin_stamp(std::string_view builtin_meta);

// True when the first bytes of a meta.toml are those of one that the launcher wrote: all
// of "timestamp = ". The launcher writes meta.toml whole or not at all, so an empty or
// shorter head is never its own. An install folder is the launcher's only when its
// meta.toml, a plain file, passes this (or the folder is empty).
bool looks_like_own_meta(std::string_view head);

// A forced run installs in full and records 0. Otherwise, without a built-in stamp, a
// refresh that records 0; with one, a refresh only when `meta_toml` (the folder's file,
// nothing when missing or unreadable) is valid UTF-8 and holds that same stamp.
InstallDecision decide_install(bool force_full, std::optional<std::uint64_t> builtin,
                               const std::optional<std::string>& meta_toml);

}  // namespace korvalin
