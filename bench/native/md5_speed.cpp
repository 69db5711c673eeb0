// MD5 speeds on this machine, side by side in one run: the scalar code, the multi-buffer
// lanes (SSE2, and AVX2 where available) and libcrypto's MD5 as the reference.
//
// usage: md5_speed [--rounds N]
//
// Each run digests the same 16 streams of 4 MiB (views into one 8 MiB random buffer), fed in
// pieces of 256 KiB as a refresh reads its files; the implementations take turns, round
// after round, and each row gives the median, lowest and highest MB/s (10^6 bytes per
// second) of N rounds (default 7). Rows for bench/run, tab-separated:
//   md5	<name>	<median>	<min>	<max>
// plus `md5	avx2	n/a` when the processor or system cannot run AVX2. Exits 1 (one line on
// standard error) when any implementation's digests differ from libcrypto's.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/md5.h"
#include "common/md5_lanes.h"

namespace {

using namespace korvalin;
using Digest = std::array<std::uint8_t, 16>;

constexpr std::size_t STREAMS = 16;
constexpr std::size_t STREAM_SIZE = 4 << 20;
constexpr std::size_t PIECE = 256 << 10;
constexpr std::size_t BUFFER = 8 << 20;

struct Data {
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* stream(std::size_t i) const { return bytes.data() + i * (BUFFER - STREAM_SIZE) / STREAMS; }
};

std::vector<Digest> scalar(const Data& d) {
  std::vector<Digest> out;
  for (std::size_t s = 0; s < STREAMS; ++s) {
    Md5 md5;
    for (std::size_t at = 0; at < STREAM_SIZE; at += PIECE) md5.update(d.stream(s) + at, PIECE);
    out.push_back(md5.finish());
  }
  return out;
}

std::vector<Digest> lanes(const Data& d, Md5Kernel kernel) {
  std::vector<Digest> out(STREAMS);
  std::vector<std::size_t> offset(STREAMS, 0);
  Md5Lanes l(kernel);
  md5_streams(
      l, STREAMS,
      [&](std::size_t s, std::size_t) {
        const std::size_t take = std::min(PIECE, STREAM_SIZE - offset[s]);
        const std::span<const std::uint8_t> piece(d.stream(s) + offset[s], take);
        offset[s] += take;
        return piece;
      },
      [&](std::size_t s, const Digest& digest) { out[s] = digest; });
  return out;
}

std::vector<Digest> libcrypto(const Data& d) {
  std::vector<Digest> out;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (std::size_t s = 0; s < STREAMS; ++s) {
    Digest digest{};
    unsigned int n = 0;
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) std::abort();
    for (std::size_t at = 0; at < STREAM_SIZE; at += PIECE) EVP_DigestUpdate(ctx, d.stream(s) + at, PIECE);
    EVP_DigestFinal_ex(ctx, digest.data(), &n);
    out.push_back(digest);
  }
  EVP_MD_CTX_free(ctx);
  return out;
}

struct Contender {
  std::string name;
  std::function<std::vector<Digest>(const Data&)> run;
  std::vector<double> mb_per_s;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) >= 1) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: md5_speed [--rounds N]\n");
      return 2;
    }
  }
  Data data;
  data.bytes.resize(BUFFER);
  std::mt19937_64 random(1321);
  for (auto& b : data.bytes) b = static_cast<std::uint8_t>(random());

  std::vector<Contender> contenders;
  contenders.push_back({"scalar", scalar, {}});
  for (const Md5Kernel k : {Md5Kernel::sse2, Md5Kernel::avx2}) {
    if (md5_kernel_available(k))
      contenders.push_back({md5_kernel_name(k), [k](const Data& d) { return lanes(d, k); }, {}});
  }
  contenders.push_back({"libcrypto", libcrypto, {}});

  const std::vector<Digest> reference = libcrypto(data);
  for (Contender& c : contenders) {
    if (c.run(data) != reference) {
      std::fprintf(stderr, "md5_speed: %s digests differ from libcrypto's\n", c.name.c_str());
      return 1;
    }
  }
  for (int r = 0; r < rounds; ++r) {
    for (Contender& c : contenders) {
      const auto start = std::chrono::steady_clock::now();
      const std::vector<Digest> digests = c.run(data);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (digests.empty()) return 1;  // keeps the work from being optimised away
      c.mb_per_s.push_back(double(STREAMS * STREAM_SIZE) / seconds / 1e6);
    }
  }
  std::printf("# %zu streams of %zu MiB in %zu KiB pieces, %d alternated rounds; MB/s median, min, max\n",
              STREAMS, STREAM_SIZE >> 20, PIECE >> 10, rounds);
  for (Contender& c : contenders) {
    std::vector<double>& v = c.mb_per_s;
    std::sort(v.begin(), v.end());
    std::printf("md5\t%s\t%.0f\t%.0f\t%.0f\n", c.name.c_str(), v[v.size() / 2], v.front(), v.back());
  }
  if (!md5_kernel_available(Md5Kernel::avx2)) std::printf("md5\tavx2\tn/a\n");
  return 0;
}
