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

std::optional<std::string> entry_name_problem(std::string_view name) {
  const std::optional<std::vector<std::string>> parts = safe_relative_components(name);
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
  for (const PackageEntry& entry : package.entries) names.push_back(entry.name);
  return names;
}

std::string clash_text(const WindowsNameClash& clash, std::string_view first, std::string_view second) {
  const std::string both = std::string(first) + " and " + std::string(second);
  if (clash.folder)
    return both + " cannot both be on Windows: the first is a file where the second needs a folder "
                  "(Windows compares names ignoring letter case)";
  return both + " are one file on Windows, which compares names ignoring letter case";
}

}  // namespace korvalin
