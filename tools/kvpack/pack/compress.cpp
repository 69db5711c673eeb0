#include "pack/compress.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "common/md5.h"
#include "platform/platform.h"
#include "pack/stored_stream.h"

namespace korvalin {
namespace {

// Nothing, or the one line that says why a file cannot be packed.
using Failure = std::optional<std::string>;

// The encoder takes the content in pieces of this size, the last one shorter (or empty).
constexpr std::size_t kPiece = 1 << 20;

// The rule that chooses a stored stream (STORE_RULE_VERSION 1). Content of more than
// kSampleAbove bytes is judged by a sample first, so that no quality-11 time is spent on a
// file that will not shrink: kSamplePieces pieces of kSamplePiece bytes spread evenly over
// the content (the whole content when it is no larger), compressed together at quality
// kSampleQuality (or the pack's quality when lower). A sample that saves less than 1/64 of
// its size (1.6 %) means the file is stored. Whatever is chosen, a compressed stream that
// comes out larger than the stored form is replaced by the stored form, so no file ever
// takes more than its size and a few bytes per 16 MiB. The decision is made for the whole
// file: one that mixes compressible and incompressible parts is compressed whole (Brotli
// keeps its incompressible stretches in uncompressed meta-blocks of its own). Long-range
// repetition that no single sample piece shows (two copies of the same random megabyte)
// is not seen, and such a file is stored.
constexpr std::uint64_t kSampleAbove = 4096;
constexpr std::size_t kSamplePieces = 8;
constexpr std::size_t kSamplePiece = 64 * 1024;
constexpr int kSampleQuality = 5;

// The bytes of `size` bytes of content that make its sample.
struct Sample {
  std::uint64_t size;
  std::vector<std::uint8_t> bytes;

  explicit Sample(std::uint64_t content_size) : size(content_size) {}

  // Where sample piece `i` starts; with content no larger than the whole sample, piece 0
  // is all of it.
  std::uint64_t piece_start(std::size_t i) const { return i * ((size - kSamplePiece) / (kSamplePieces - 1)); }
  bool whole() const { return size <= kSamplePieces * kSamplePiece; }

  // Takes the sample's bytes out of the content from `at` on.
  void take(std::uint64_t at, const std::uint8_t* data, std::size_t n) {
    if (whole()) {
      bytes.insert(bytes.end(), data, data + n);
      return;
    }
    for (std::size_t i = 0; i < kSamplePieces; ++i) {
      const std::uint64_t from = std::max(at, piece_start(i));
      const std::uint64_t to = std::min(at + n, piece_start(i) + kSamplePiece);
      if (from < to) bytes.insert(bytes.end(), data + (from - at), data + (to - at));
    }
  }

  // True when the sample shrinks by less than 1/64 at a fast quality.
  bool says_store(const CompressionSettings& settings) const {
    // No verdict (false): the file is compressed, and still stored if that does not pay.
    const std::size_t bound = BrotliEncoderMaxCompressedSize(bytes.size());
    if (bound == 0) return false;
    std::vector<std::uint8_t> out(bound);
    std::size_t out_size = bound;
    if (!BrotliEncoderCompress(std::min(settings.quality, kSampleQuality), settings.window, BROTLI_MODE_GENERIC,
                               bytes.size(), bytes.data(), &out_size, out.data()))
      return false;
    return std::uint64_t{out_size} * 64 >= std::uint64_t{bytes.size()} * 63;
  }
};

// Reads one file, as often as needed, in kPiece pieces. The buffer is taken once per file,
// no larger than the file needs (`expected` bytes and one more, to see the end): a file
// that outgrows it has changed, which the digests show. Not a thread_local kept from file
// to file: with mingw-w64 its destructor can run after the thread's storage is gone.
struct PieceReader {
  PieceReader(const SourceFile& f, const std::atomic<bool>& c, std::uint64_t expected)
      : file(f), cancel(c), size(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, expected + 1))),
        piece(new std::uint8_t[size]) {}

  const SourceFile& file;
  const std::atomic<bool>& cancel;
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> piece;

  // Reads the file from the start, handing each piece to take(data, n, last): every piece
  // but the last is full, the last may be empty. Nothing on success (also when `cancel`
  // stopped it early), else the error line.
  template <class Take>
  Failure read(Take take) {
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(open_file(file.path, "rb"), &std::fclose);
    if (!in) return "cannot read " + path_for_message(file.path) + ": " + error_text(errno);
    for (;;) {
      if (cancel) return std::nullopt;
      std::size_t filled = 0;
      while (filled < size) {
        const std::size_t n = std::fread(piece.get() + filled, 1, size - filled, in.get());
        if (n == 0) break;
        filled += n;
      }
      if (std::ferror(in.get())) return "cannot read " + path_for_message(file.path) + ": " + error_text(errno);
      const bool last = filled < size;
      if (Failure error = take(piece.get(), filled, last)) return error;
      if (last) return std::nullopt;
    }
  }
};

std::string changed(const SourceFile& file) {
  return path_for_message(file.path) + " changed while it was being packed";
}

// The stream of the content at full quality, fed in kPiece pieces. Error: a line.
Failure compress_stream(PieceReader& reader, const CompressionSettings& settings, std::uint64_t size,
                        BlockBytes& stream, Md5& md5, std::atomic<std::uint64_t>& bytes_done) {
  const SourceFile& file = reader.file;
  std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState*)> encoder(
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), &BrotliEncoderDestroyInstance);
  if (!encoder) return "out of memory compressing " + path_for_message(file.path);
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC);
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(settings.quality));
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(settings.window));
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_SIZE_HINT,
                            static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 1u << 30)));
  return reader.read([&](const std::uint8_t* data, std::size_t n, bool last) -> Failure {
    md5.update(data, n);
    const BrotliEncoderOperation op = last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    std::size_t available_in = n;
    for (;;) {
      std::size_t available_out = 0;
      if (!BrotliEncoderCompressStream(encoder.get(), op, &available_in, &data, &available_out, nullptr, nullptr))
        return "compression failed for " + path_for_message(file.path);
      while (BrotliEncoderHasMoreOutput(encoder.get())) {
        std::size_t out_size = 0;
        const std::uint8_t* out = BrotliEncoderTakeOutput(encoder.get(), &out_size);
        stream.append(out, out_size);
      }
      if (last ? BrotliEncoderIsFinished(encoder.get()) : available_in == 0) break;
    }
    bytes_done += n;  // taken in by the encoder; a small file counts only once it is compressed
    return std::nullopt;
  });
}

// The stored stream of the content, `size` bytes as read before. Error: a line.
Failure store_stream(PieceReader& reader, const CompressionSettings& settings, std::uint64_t size, BlockBytes& stream,
                     Md5& md5, std::atomic<std::uint64_t>* bytes_done) {
  StoredStreamWriter writer(settings.window, size);
  return reader.read([&](const std::uint8_t* data, std::size_t n, bool last) -> Failure {
    md5.update(data, n);
    if (!writer.add(stream, ByteView(data, n)) || (last && !writer.finish(stream))) return changed(reader.file);
    if (bytes_done) *bytes_done += n;
    return std::nullopt;
  });
}

// What besides the content determines the stream's bytes, for the stream cache's key:
// "q11-w24-brotli-1.0.9-s1".
std::string settings_tag(const CompressionSettings& settings) {
  const std::uint32_t version = BrotliEncoderVersion();  // major << 24 | minor << 12 | patch
  // Appended in place: GCC 12 sees a false overlap (-Wrestrict) in operator+ with a literal
  // before a temporary string.
  std::string tag = "q";
  tag.append(std::to_string(settings.quality)).append("-w").append(std::to_string(settings.window));
  tag.append("-brotli-").append(std::to_string(version >> 24)).append(".");
  tag.append(std::to_string((version >> 12) & 0xfff)).append(".").append(std::to_string(version & 0xfff));
  tag.append("-s").append(std::to_string(STORE_RULE_VERSION));
  return tag;
}

}  // namespace

Compressed compress_file(const SourceFile& file, const CompressionSettings& settings, StreamCache* cache,
                         std::atomic<std::uint64_t>& bytes_done, const std::atomic<bool>& cancel) {
  Compressed result;
  // First the content's digest and size (the cache's key) and the sample.
  // The sample's layout follows the size the file has now (through a link, its target's).
  std::error_code size_error;
  const std::uint64_t expected = std::filesystem::file_size(file.path, size_error);
  if (size_error) {
    result.error = "cannot read " + path_for_message(file.path) + ": " + size_error.message();
    return result;
  }
  Md5 md5;
  std::uint64_t size = 0;
  Sample sample(expected);
  PieceReader reader(file, cancel, expected);
  if (Failure error = reader.read([&](const std::uint8_t* data, std::size_t n, bool) -> Failure {
        md5.update(data, n);
        sample.take(size, data, n);
        size += n;
        return std::nullopt;
      })) {
    result.error = *error;
    return result;
  }
  if (cancel) return result;
  const std::array<std::uint8_t, 16> digest = md5.finish();
  if (size != expected) {
    result.error = changed(file);
    return result;
  }
  result.md5_hex = to_hex(digest);
  result.content_size = size;

  const std::uint64_t stored_size = stored_stream_size(size, settings.window);
  const StreamKey key{digest, size, settings_tag(settings)};
  if (cache) {
    if (std::optional<BlockBytes> stream = cache->find(key, stored_size, settings.window)) {
      result.stream = std::move(*stream);
      result.from_cache = true;
      result.done = true;
      bytes_done += size;
      return result;
    }
  }

  // The content is read again to make the stream; it must be what was read before.
  Md5 again;
  result.stored = size > kSampleAbove && sample.says_store(settings);
  Failure error = result.stored ? store_stream(reader, settings, size, result.stream, again, &bytes_done)
                                : compress_stream(reader, settings, size, result.stream, again, bytes_done);
  if (!error && !cancel && again.finish() != digest) error = changed(file);
  if (!error && !cancel && result.stream.size > stored_size) {
    result.stream = {};
    result.stored = true;
    Md5 third;
    error = store_stream(reader, settings, size, result.stream, third, nullptr);
    if (!error && !cancel && third.finish() != digest) error = changed(file);
  }
  if (error) {
    result.error = *error;
    return result;
  }
  if (cancel) return result;
  if (cache) cache->store(key, result.stream);
  result.done = true;
  return result;
}

}  // namespace korvalin
