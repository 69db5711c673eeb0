// Decoding one entry's Brotli stream without keeping its content: its decoded size and the
// MD5 text of what it decodes to, or what is wrong with it.
#pragma once

#include <cstdint>
#include <string>

#include "package/package.h"

namespace korvalin {

struct DecodedEntry {
  bool ok = false;            // the stream decoded completely and nothing follows it
  std::uint64_t size = 0;     // decoded bytes (so far, when not ok)
  std::string md5_hex;        // of the decoded content; empty when not ok
  std::string problem;        // why not ok: one short phrase
};

DecodedEntry decode_entry(ByteView stream);

// `text` for one line of output: control characters and bytes that are not UTF-8 written
// as \xNN, everything else as it is.
std::string printable(std::string_view text);

}  // namespace korvalin
