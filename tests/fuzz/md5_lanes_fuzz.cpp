// The multi-buffer MD5 against the scalar one, on every kernel this machine runs. The input
// is a set of streams and a way to cut them into pieces:
//   byte 0       the number of streams (1 to 24)
//   byte 1       the seed of the piece sizes
//   per stream   two bytes: its length in the rest of the input (up to 1023), and how often
//                that slice repeats (1 to 64), so that streams of tens of KiB keep every
//                lane of the vector code busy for many blocks
//   the rest     the streams' bytes, one slice after the other (cut short at the end)
// Lanes finish at different times and take the next stream; every digest must be the one
// Md5 gives for the same bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/md5.h"
#include "common/md5_lanes.h"

using namespace korvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t count = 1 + data[0] % 24;
  std::uint32_t seed = data[1];
  std::size_t at = 2;
  struct Shape {
    std::size_t length = 0, repeat = 1;
  };
  std::vector<Shape> shapes(count);
  for (Shape& s : shapes) {
    if (at + 2 > size) break;
    s.length = data[at] | (data[at + 1] & 3) << 8;
    s.repeat = 1 + (data[at + 1] >> 2);
    at += 2;
  }
  std::vector<std::vector<std::uint8_t>> streams(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t take = std::min(shapes[i].length, size - at);
    for (std::size_t r = 0; r < shapes[i].repeat; ++r) streams[i].insert(streams[i].end(), data + at, data + at + take);
    at += take;
  }
  std::vector<std::array<std::uint8_t, 16>> expected(count);
  for (std::size_t i = 0; i < count; ++i) {
    Md5 md5;
    md5.update(streams[i].data(), streams[i].size());
    expected[i] = md5.finish();
  }

  for (const Md5Kernel kernel : {Md5Kernel::scalar, Md5Kernel::sse2, Md5Kernel::avx2}) {
    if (!md5_kernel_available(kernel)) continue;
    Md5Lanes lanes(kernel);
    std::vector<std::size_t> offset(count, 0);
    std::vector<int> ended(count, 0);
    std::uint32_t state = seed;
    md5_streams(
        lanes, count,
        [&](std::size_t stream, std::size_t) {
          // Mostly pieces of a few blocks, sometimes a single byte or a long run.
          state = state * 1103515245u + 12345u;
          const std::uint32_t r = state >> 16;
          const std::size_t want = r % 8 == 0 ? 1 : r % 8 == 1 ? 4096 + r % 4096 : 1 + r % 700;
          const std::size_t take = std::min(want, streams[stream].size() - offset[stream]);
          const std::span<const std::uint8_t> piece(streams[stream].data() + offset[stream], take);
          offset[stream] += take;
          return piece;
        },
        [&](std::size_t stream, const std::array<std::uint8_t, 16>& digest) {
          if (ended[stream]++ != 0 || offset[stream] != streams[stream].size() || digest != expected[stream]) std::abort();
        });
    for (const int e : ended)
      if (e != 1) std::abort();
  }
  return 0;
}
