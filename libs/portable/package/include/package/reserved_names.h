// The names the launcher keeps for itself inside an install folder. No package entry may
// take one of them: the path-safety rule refuses them, and kvpack refuses to pack them.
#pragma once

#include <string_view>

namespace korvalin {

// At the top of the install folder: the stamp and the recorded names (installer/meta.h).
inline constexpr std::string_view META_FILE_NAME = "meta.toml";

// At the top of the install folder: meta.toml's new content, written whole and flushed
// before it is renamed over meta.toml.
inline constexpr std::string_view META_PARTIAL_FILE_NAME = "~korvalin-meta.tmp";

// At the top of the install folder: the lines of the latest runs (launcher/run_log.h), kept
// across a full install like meta.toml.
inline constexpr std::string_view LOG_FILE_NAME = "korvalin.log";

// In any folder: a file's new content before it is renamed over the file. One that a
// killed run left behind is removed by the next run.
inline constexpr std::string_view PARTIAL_FILE_NAME = "~korvalin-partial.tmp";

}  // namespace korvalin
