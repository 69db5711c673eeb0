// Checking one package entry as the launcher will meet it: decoding its Brotli stream
// without keeping the content (decoded size, MD5 text, or what is wrong), whether its name
// and the program path are ones the launcher uses, and whether two names are one file on
// Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/printable.h"
#include "package/safe_path.h"
#include "package/package.h"

namespace korvalin {

struct DecodedEntry {
  bool ok = false;            // the stream decoded completely and nothing follows it
  std::uint64_t size = 0;     // decoded bytes (so far, when not ok)
  std::string md5_hex;        // of the decoded content; empty when not ok
  std::string problem;        // why not ok: one short phrase
};

DecodedEntry decode_entry(ByteView stream);

// Why the launcher would not install an entry of this name, or nothing when it writes it:
// the path-safety rule (safe_relative_components) rejects the name (skipped), or it names
// no file (".\", "": the install folder itself, which no file can replace). One short phrase.
std::optional<std::string> entry_name_problem(std::string_view name);

// Why the launcher would refuse to start this program path, or nothing when it would
// start it: the looser rule for followed paths (followed_relative_components) and the same
// empty case as for entry names. One short phrase that names the path (escaped with
// printable).
std::optional<std::string> program_path_problem(std::string_view executable);

// The names of the package's entries, in order.
std::vector<std::string> entry_names(const Package& package);

// The reason a package cannot hold two entries that clash on Windows (windows_name_clashes),
// shown as `first` and `second` (already escaped): one line's text without a prefix.
std::string clash_text(const WindowsNameClash& clash, std::string_view first, std::string_view second);

// What a name the launcher skips holds, for kvpack's refusals.
inline constexpr std::string_view UNSAFE_NAME_KINDS =
    "a control character or one of < > : \" | ? *, a device name such as CON or NUL, a part that begins or "
    "ends with a blank or ends with a dot, or a name the launcher keeps for itself such as meta.toml";

}  // namespace korvalin
