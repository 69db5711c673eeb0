// The checks of `kvpack verify`, for every command that checks what it wrote (bundle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/contents.h"

namespace korvalin {

// What the checks found: the number of entries checked and one line per fault,
// "<label>: <text>" (the label names the package, or "launcher").
struct VerifyReport {
  std::size_t entries = 0;
  std::uint64_t stream_bytes = 0;   // of the entries' streams
  std::uint64_t content_bytes = 0;  // decoded from them
  std::vector<std::string> faults;
};

// Decodes every entry of every package in `file` and checks its MD5 text and its name,
// and checks the file as the launcher will see it: a valid built-in package, an overlay
// that merges over it, a program path the launcher would start (with an overlay, the
// path of an entry of one of the two packages), and settings it can read (a launcher's
// KVSETTINGS resource, reported under the label "settings").
VerifyReport verify_contents(const FileContents& file);

// verify's summary line (progress.h): "<n> entries OK: <stream bytes> bytes in, <content
// bytes> bytes out, ...", without its line break.
std::string verified_line(const VerifyReport& checked, double seconds);

}  // namespace korvalin
