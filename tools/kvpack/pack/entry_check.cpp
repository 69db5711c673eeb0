/*
 * Checks package entries and the program path, and words what it finds as message text. Decoding
 * gives one stream's size with either a digest or a problem, while the path checks return nothing
 * when they find no fault. The functions share no state.
 */
#include "pack/entry_check.h"

#include <vector>

#include "common/hex.h"
#include "common/md5.h"
#include "common/utf.h"
#include "package/decode.h"
#include "package/safe_path.h"

namespace korvalin {

DecodedEntry decode_entry(ByteView stream) {
  DecodedEntry result;
  StreamDecoder decoder;
  start_decoding(decoder, stream);
  ByteView piece;
  DecodeStep step;
  // The pieces themselves are dropped; size and digest are read from the decoder afterwards.
  while ((step = next_piece(decoder, piece)) == DecodeStep::piece) {}
  // Set before the outcome is tested, so a failed stream reports a size too.
  result.size = decoder.size;
  if (step == DecodeStep::end) {
    result.ok = true;
    result.md5_hex = to_hex(decoded_digest(decoder));
    return result;
  }
  result.problem = decode_problem(decoder);
  return result;
}

std::optional<std::string> entry_name_problem(std::string_view name) {
  const std::optional<std::vector<std::string>> parts = safe_relative_components(name);
  // No value means the path was refused; an empty list means no component is left to name a file.
  if (!parts) return "an unsafe path, which the launcher skips";
  if (parts->empty()) return "names no file, which the launcher cannot write";
  return std::nullopt;
}

std::optional<std::string> program_path_problem(std::string_view executable) {
  const std::optional<std::vector<std::string>> parts = followed_relative_components(executable);
  const std::string shown = "the program path '" + printable(executable) + "'";
  if (!parts) return shown + " is unsafe; the launcher refuses to start it";
  if (parts->empty()) return shown + " names no file; the launcher refuses to start it";
  return std::nullopt;
}

std::vector<std::string> entry_names(const Package& package) {
  std::vector<std::string> names;
  names.reserve(package.entries.size());
  // Order and duplicates are kept, so name i belongs to entry i.
  for (const PackageEntry& entry : package.entries) names.push_back(entry.name);
  return names;
}

std::string clash_text(const WindowsNameClash& clash, std::string_view first, std::string_view second) {
  const std::string both = std::string(first) + " and " + std::string(second);
  // Here the order matters: the file comes first, as in "a" and "A/b".
  if (clash.folder)
    return both + " cannot both be on Windows: the first is a file where the second needs a folder "
                  "(Windows compares names ignoring letter case)";
  return both + " are one file on Windows, which compares names ignoring letter case";
}

}  // namespace korvalin
