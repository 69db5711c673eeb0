// Checking one package entry as the launcher will meet it: decoding its Brotli stream
// without keeping the content (decoded size, MD5 text, or what is wrong), whether its name
// and the program path are ones the launcher uses, and its name as one line of output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/package.h"

namespace korvalin {

struct DecodedEntry {
  bool ok = false;            // the stream decoded completely and nothing follows it
  std::uint64_t size = 0;     // decoded bytes (so far, when not ok)
  std::string md5_hex;        // of the decoded content; empty when not ok
  std::string problem;        // why not ok: one short phrase
};

DecodedEntry decode_entry(ByteView stream);

// `text` for one line of output: control characters (C0, DEL, C1) and bytes that are not
// UTF-8 written as \xNN per byte; the characters that reorder or break displayed text
// (the bidirectional controls U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069,
// and the separators U+2028, U+2029) as \uNNNN; everything else as it is.
std::string printable(std::string_view text);

// Why the launcher would not install an entry of this name, or nothing when it writes it:
// the path-safety rule (safe_relative_components) rejects the name (skipped), or it names
// no file (".\", "": the install folder itself, which no file can replace). One short phrase.
std::optional<std::string> entry_name_problem(std::string_view name);

// Why the launcher would refuse to start this program path, or nothing when it would
// start it: the same rule and the same empty case as for entry names. One short phrase
// that names the path (escaped with printable).
std::optional<std::string> program_path_problem(std::string_view executable);

}  // namespace korvalin
