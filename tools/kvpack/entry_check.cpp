#include "entry_check.h"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <vector>

#include "common/hex.h"
#include "common/md5.h"
#include "common/utf.h"
#include "installer/safe_path.h"

namespace korvalin {

DecodedEntry decode_entry(ByteView stream) {
  DecodedEntry result;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) {
    result.problem = "out of memory";
    return result;
  }
  Md5 md5;
  std::array<std::uint8_t, 1 << 16> buffer;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  for (;;) {
    std::uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    const std::size_t produced = buffer.size() - available_out;
    md5.update(buffer.data(), produced);
    result.size += produced;
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) {
          result.problem = std::to_string(available_in) + " bytes after the end of the Brotli stream";
          return result;
        }
        result.ok = true;
        result.md5_hex = to_hex(md5.finish());
        return result;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        result.problem = "the Brotli stream is truncated";
        return result;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        result.problem = std::string("the Brotli stream does not decode (") +
                         BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())) + ")";
        return result;
    }
  }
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
    out += "\\x";
    append_hex(out, b, 2);
    ++i;
  }
  return out;
}

std::optional<std::string> entry_name_problem(std::string_view name) {
  const std::optional<std::vector<std::string>> parts = safe_relative_components(name);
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
