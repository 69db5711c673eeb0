// meta.toml and the built-in meta text: the readers take any bytes, and what the writer
// writes reads back as the same stamp and names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode.h"
#include "common/utf.h"
#include "installer/meta.h"

using namespace korvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view rest = text;
  std::size_t taken = 0;
  for (std::string_view line; next_meta_line(rest, line);) taken += line.size();
  if (taken > text.size()) __builtin_trap();
  const std::optional<std::uint64_t> stamp = read_stamp(text);
  (void)builtin_stamp(text);
  if (!is_valid_utf8(text)) return 0;
  const std::vector<std::string> names = read_recorded_names(text);

  // Write what was read and read it back. Names are trimmed and hold no line feed, so
  // they come back as they are.
  const std::string written = write_meta(stamp.value_or(0), names);
  if (read_stamp(written) != stamp.value_or(0)) __builtin_trap();
  if (read_recorded_names(written) != names) __builtin_trap();
  for (const std::string& name : names)
    if (trim_white_space(name) != name) __builtin_trap();
  return 0;
}
