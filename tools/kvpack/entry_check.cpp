#include "entry_check.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "common/md5.h"
#include "common/utf.h"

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

std::string printable(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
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
      if (cp >= 0xA0) {  // not a C1 control
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    out += "\\x";
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
    ++i;
  }
  return out;
}

}  // namespace korvalin
