/*
 * Judges single entries and paths by the installer's own decoder and path rule, so that the
 * answers agree with what installing would do. Decoding discards the content and keeps its size
 * and digest, or a phrase for the fault. The path checks return nothing when a path is acceptable,
 * and text taken from a package can be escaped so that it stays on one line of output.
 */
#include "entry_check.h"

#include <brotli/decode.h>

#include <vector>

#include "common/hex.h"
#include "common/md5.h"
#include "common/utf.h"
#include "installer/decode.h"
#include "installer/safe_path.h"

namespace korvalin {

DecodedEntry decode_entry(ByteView stream) {
  DecodedEntry result;
  StreamDecoder decoder;
  start_decoding(decoder, stream);
  ByteView piece;
  DecodeStep step;
  // Each piece is dropped at once; the size and digest are read from the decoder afterwards, so a
  // large entry needs no buffer for its whole content.
  while ((step = next_piece(decoder, piece)) == DecodeStep::piece) {}
  // Set before the outcome is examined, so a failed entry still reports how many bytes came out
  // before the fault.
  result.size = decoder.size;
  if (step == DecodeStep::end) {
    result.ok = true;
    result.md5_hex = to_hex(decoded_digest(decoder));
    return result;
  }
  switch (decoder.fault) {
    case DecodeFault::trailing_bytes:
      result.problem = std::to_string(decoder.trailing) + " bytes after the end of the Brotli stream";
      break;
    case DecodeFault::truncated:
      result.problem = "the Brotli stream is truncated";
      break;
    case DecodeFault::malformed:
      result.problem = std::string("the Brotli stream does not decode (") +
                       BrotliDecoderErrorString(static_cast<BrotliDecoderErrorCode>(decoder.brotli_error)) + ")";
      break;
    case DecodeFault::no_memory:
    case DecodeFault::none:  // not after `corrupt`
      result.problem = "out of memory";
      break;
  }
  return result;
}

namespace {

// Characters that change how the text around them is shown: the bidirectional controls
// (an "invoice\u202etxt.exe" displays as "invoiceexe.txt") and the line and paragraph
// separators, which some terminals break lines at.
bool is_display_control(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The length that the lead byte announces. A stray continuation byte (0x80 to 0xBF) also gets
    // 2 here, but the UTF-8 check below rejects it.
    const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(text[i++]);
      continue;
    }
    if (b >= 0x80 && i + length <= text.size() && is_valid_utf8(text.substr(i, length))) {
      std::size_t pos = i;
      const char32_t cp = next_code_point(text, pos);
      if (is_display_control(cp)) {
        out += "\\u";
        append_hex(out, cp, 4);
        i += length;
        continue;
      }
      if (cp >= 0xA0) {  // not a C1 control
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    // Reached by control bytes, invalid bytes and C1 controls. Only one byte is consumed: for
    // U+0085, stored as C2 85, C2 is escaped now and 85, invalid alone, in the next round.
    out += "\\x";
    append_hex(out, b, 2);
    ++i;
  }
  return out;
}

std::optional<std::string> entry_name_problem(std::string_view name) {
  const std::optional<std::vector<std::string>> parts = safe_relative_components(name);
  // Two different failures: no value means the rule rejected the path, while an empty list means a
  // path that is harmless but has no component left to name a file.
  if (!parts) return "an unsafe path, which the launcher skips";
  if (parts->empty()) return "names no file, which the launcher cannot write";
  return std::nullopt;
}

std::optional<std::string> program_path_problem(std::string_view executable) {
  const std::optional<std::vector<std::string>> parts = safe_relative_components(executable);
  const std::string shown = "the program path '" + printable(executable) + "'";
  if (!parts) return shown + " is unsafe; the launcher refuses to start it";
  if (parts->empty()) return shown + " names no file; the launcher refuses to start it";
  return std::nullopt;
}

}  // namespace korvalin
