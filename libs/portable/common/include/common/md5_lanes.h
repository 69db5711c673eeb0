// Multi-buffer MD5: the digests of several independent byte streams computed together on
// the calling thread, one stream per SIMD lane (4 lanes with SSE2, 8 with AVX2). Every
// digest is exactly the one Md5 gives for the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/md5.h"

namespace korvalin {

// How the lanes' blocks are digested. `sse2` and `avx2` exist only on x86-64; `avx2` also
// needs the operating system to save the AVX registers (CPUID and XGETBV, asked once).
enum class Md5Kernel { scalar, sse2, avx2 };

// Whether this processor and operating system can run `kernel`.
bool md5_kernel_available(Md5Kernel kernel);
// The widest available kernel.
Md5Kernel best_md5_kernel();
// "scalar", "sse2" or "avx2".
const char* md5_kernel_name(Md5Kernel kernel);

// Up to lane_count() streams, one per lane. A lane either holds a piece of its stream (after
// update) or waits for the next one; run() digests the held pieces together until one of
// them is used up. The usual loop, on one thread and with one read buffer per lane:
//
//   while (some lane has a stream) {
//     for each waiting lane with a stream:
//       read the stream's next piece into the lane's buffer;
//       at the stream's end: digest = finish(lane), and the lane takes the next stream;
//       else update(lane, buffer, got);
//     run();   // afterwards at least one lane that held a piece waits again
//   }
//
// md5_streams below is that loop. The object holds no memory but its own (about 1 KiB).
class Md5Lanes {
 public:
  // `kernel` must be available; tests pass one to force it, everyone else takes the best.
  explicit Md5Lanes(Md5Kernel kernel = best_md5_kernel());

  Md5Kernel kernel() const { return kernel_; }
  std::size_t lane_count() const { return lane_count_; }

  // Hands the waiting `lane` the next `size` bytes of its stream (any size, 0 included). The
  // bytes are not copied: they must stay valid and unchanged until the lane waits again.
  void update(std::size_t lane, const void* data, std::size_t size);

  // Digests the held pieces, the lanes side by side, until at least one lane has used up its
  // piece; that lane keeps the piece's last partial block (up to 63 bytes, copied) and waits.
  // Lanes without a piece are left as they are. Returns at once when no lane holds one.
  void run();

  // True when `lane` holds no piece, so it takes update() or finish().
  bool waiting(std::size_t lane) const { return !lanes_[lane].holding; }

  // The digest of all bytes given to the waiting `lane` since its start (or its last
  // finish); the lane then starts an empty stream. Also the way to drop a stream.
  std::array<std::uint8_t, 16> finish(std::size_t lane);

 private:
  struct Lane {
    Md5 stream;  // the start, the partial block and the end of the stream
    const std::uint8_t* next = nullptr;
    std::size_t left = 0;  // bytes of the held piece not digested yet
    bool holding = false;
  };
  void digest_blocks(const std::size_t* active, std::size_t count, std::size_t blocks);

  Md5Kernel kernel_;
  std::size_t lane_count_;
  Lane lanes_[8];
};

// Digests the streams 0 .. count-1 through `lanes`, each lane taking the next stream when its
// own ends. `next_piece(stream, lane)` returns the stream's next bytes as a
// std::span<const std::uint8_t>, empty at its end; they must stay valid until next_piece is
// called again for the same lane, so one buffer per lane is enough. `done(stream, digest)`
// gets each digest, in the order the streams end.
template <class NextPiece, class Done>
void md5_streams(Md5Lanes& lanes, std::size_t count, NextPiece&& next_piece, Done&& done) {
  constexpr std::size_t none = SIZE_MAX;
  std::size_t stream_of[8];
  std::size_t next_stream = 0;
  for (std::size_t lane = 0; lane < lanes.lane_count(); ++lane)
    stream_of[lane] = next_stream < count ? next_stream++ : none;
  for (;;) {
    bool any = false;
    for (std::size_t lane = 0; lane < lanes.lane_count(); ++lane) {
      while (stream_of[lane] != none && lanes.waiting(lane)) {
        const std::span<const std::uint8_t> piece = next_piece(stream_of[lane], lane);
        if (!piece.empty()) {
          lanes.update(lane, piece.data(), piece.size());
          break;
        }
        done(stream_of[lane], lanes.finish(lane));
        stream_of[lane] = next_stream < count ? next_stream++ : none;
      }
      any |= stream_of[lane] != none;
    }
    if (!any) return;
    lanes.run();
  }
}

}  // namespace korvalin
