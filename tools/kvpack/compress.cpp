/*
 * Turns one source file into a Brotli stream held in memory, plus the MD5 text of the uncompressed
 * content. Each chunk read goes first to the MD5 and then to the encoder, whose output is drained
 * into the result before the next read. Failures come back as text in the result, and done is set
 * only after the last chunk has been finished and hashed. A caller must therefore test done,
 * because a cancelled run leaves error empty too.
 */
#include "compress.h"

#include <brotli/encode.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/md5.h"
#include "platform.h"

namespace korvalin {

Compressed compress_file(const SourceFile& file, const CompressionSettings& settings,
                         std::atomic<std::uint64_t>& bytes_done, const std::atomic<bool>& cancel) {
  Compressed result;
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(open_file(file.path, "rb"), &std::fclose);
  if (!in) {
    result.error = "cannot read " + path_for_message(file.path) + ": " + error_text(errno);
    return result;
  }
  std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState*)> encoder(
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), &BrotliEncoderDestroyInstance);
  if (!encoder) {
    result.error = "out of memory compressing " + path_for_message(file.path);
    return result;
  }
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC);
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(settings.quality));
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(settings.window));
  // The cap of 1 << 30 keeps the cast to 32 bits from wrapping for files of 4 GiB and more.
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_SIZE_HINT,
                            static_cast<std::uint32_t>(std::min<std::uint64_t>(file.size, 1u << 30)));
  Md5 md5;
  std::vector<std::uint8_t> chunk(1 << 20);
  bool finished = false;
  while (!finished) {
    if (cancel) return result;
    std::size_t filled = 0;
    // One fread may return less than was asked for, so reads repeat until the chunk is full or
    // nothing more comes. A short chunk then means the end of the file: 2.5 MiB goes in as 1, 1
    // and 0.5 MiB, the last with FINISH, while exactly 1 MiB takes a second, empty chunk to
    // finish.
    while (filled < chunk.size()) {
      const std::size_t n = std::fread(chunk.data() + filled, 1, chunk.size() - filled, in.get());
      if (n == 0) break;
      filled += n;
    }
    // Must come before the operation is chosen: a read error also leaves the chunk short and would
    // otherwise pass for the end of the file.
    if (std::ferror(in.get())) {
      result.error = "cannot read " + path_for_message(file.path) + ": " + error_text(errno);
      return result;
    }
    md5.update(chunk.data(), filled);
    const BrotliEncoderOperation op = filled < chunk.size() ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    const std::uint8_t* next_in = chunk.data();
    std::size_t available_in = filled;
    // With no output buffer given, the encoder keeps its output until it is taken, and one call
    // may not use up the input or complete the stream. The loop ends when the input is consumed,
    // or for FINISH when the encoder reports that it is finished.
    for (;;) {
      std::size_t available_out = 0;
      if (!BrotliEncoderCompressStream(encoder.get(), op, &available_in, &next_in, &available_out, nullptr, nullptr)) {
        result.error = "compression failed for " + path_for_message(file.path);
        return result;
      }
      while (BrotliEncoderHasMoreOutput(encoder.get())) {
        std::size_t size = 0;
        const std::uint8_t* out = BrotliEncoderTakeOutput(encoder.get(), &size);
        result.stream.append(out, size);
      }
      if (op == BROTLI_OPERATION_FINISH ? BrotliEncoderIsFinished(encoder.get()) : available_in == 0) break;
    }
    bytes_done += filled;  // taken in by the encoder; a small file counts only once it is compressed
    finished = op == BROTLI_OPERATION_FINISH;
  }
  result.md5_hex = to_hex(md5.finish());
  result.done = true;
  return result;
}

}  // namespace korvalin
