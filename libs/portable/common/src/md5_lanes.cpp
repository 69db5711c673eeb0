#include "common/md5_lanes.h"

#include <algorithm>

#include "common/md5_compress.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define KV_MD5_X86_LANES 1
#endif

namespace korvalin {
namespace {

#if KV_MD5_X86_LANES

using V4 = std::uint32_t __attribute__((vector_size(16)));
using V8 = std::uint32_t __attribute__((vector_size(32)));

// Message word i of every lane, from the block transposed into `w`.
template <class V>
struct Transposed {
  const V* w;
  [[gnu::always_inline]] const V& operator()(int i) const { return w[i]; }
};

// The lanes' blocks go through the transpose in 16-byte rows, words 4g .. 4g+3 of each lane:
// unpacking 32-bit then 64-bit halves turns four rows (one per lane) into four columns (one
// per word). The AVX2 form does the same in both 128-bit halves at once, lanes 0-3 in the
// low half and 4-7 in the high one.
void blocks_sse2(std::uint32_t* const state[4], const std::uint8_t* const data[4], std::size_t blocks) {
  V4 s[4];
  for (int i = 0; i < 4; ++i) s[i] = V4{state[0][i], state[1][i], state[2][i], state[3][i]};
  const std::uint8_t* p[4] = {data[0], data[1], data[2], data[3]};
  for (; blocks != 0; --blocks) {
    V4 w[16];
    for (int g = 0; g < 4; ++g) {
      const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[0] + 16 * g));
      const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[1] + 16 * g));
      const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[2] + 16 * g));
      const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[3] + 16 * g));
      const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
      const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
      w[4 * g] = V4(_mm_unpacklo_epi64(t0, t1));
      w[4 * g + 1] = V4(_mm_unpackhi_epi64(t0, t1));
      w[4 * g + 2] = V4(_mm_unpacklo_epi64(t2, t3));
      w[4 * g + 3] = V4(_mm_unpackhi_epi64(t2, t3));
    }
    md5_detail::compress(s, Transposed<V4>{w});
    for (auto& q : p) q += 64;
  }
  for (int i = 0; i < 4; ++i)
    for (int l = 0; l < 4; ++l) state[l][i] = s[i][l];
}

// Row g of lane l in the low half, of lane l + 4 in the high one.
__attribute__((target("avx2"))) inline __m256i avx2_row(const std::uint8_t* low, const std::uint8_t* high, int g) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low + 16 * g))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + 16 * g)), 1);
}

__attribute__((target("avx2"))) void blocks_avx2(std::uint32_t* const state[8], const std::uint8_t* const data[8],
                                                 std::size_t blocks) {
  V8 s[4];
  for (int i = 0; i < 4; ++i)
    s[i] = V8{state[0][i], state[1][i], state[2][i], state[3][i], state[4][i], state[5][i], state[6][i], state[7][i]};
  const std::uint8_t* p[8] = {data[0], data[1], data[2], data[3], data[4], data[5], data[6], data[7]};
  for (; blocks != 0; --blocks) {
    V8 w[16];
    for (int g = 0; g < 4; ++g) {
      const __m256i r0 = avx2_row(p[0], p[4], g), r1 = avx2_row(p[1], p[5], g);
      const __m256i r2 = avx2_row(p[2], p[6], g), r3 = avx2_row(p[3], p[7], g);
      const __m256i t0 = _mm256_unpacklo_epi32(r0, r1), t1 = _mm256_unpacklo_epi32(r2, r3);
      const __m256i t2 = _mm256_unpackhi_epi32(r0, r1), t3 = _mm256_unpackhi_epi32(r2, r3);
      w[4 * g] = V8(_mm256_unpacklo_epi64(t0, t1));
      w[4 * g + 1] = V8(_mm256_unpackhi_epi64(t0, t1));
      w[4 * g + 2] = V8(_mm256_unpacklo_epi64(t2, t3));
      w[4 * g + 3] = V8(_mm256_unpackhi_epi64(t2, t3));
    }
    md5_detail::compress(s, Transposed<V8>{w});
    for (auto& q : p) q += 64;
  }
  for (int i = 0; i < 4; ++i)
    for (int l = 0; l < 8; ++l) state[l][i] = s[i][l];
}

// AVX2 needs the instructions (CPUID leaf 7, EBX bit 5) and an operating system that saves
// the AVX registers on a thread switch: CPUID leaf 1 says it enabled XSAVE (ECX bit 27,
// OSXSAVE) and XCR0 says it saves the SSE and AVX state (bits 1 and 2). Windows does from
// 7 SP1 on. XGETBV is written out so that no function needs the XSAVE target.
bool avx2_usable() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if ((c & (1u << 27)) == 0 || (c & (1u << 28)) == 0) return false;  // OSXSAVE, AVX
  unsigned xcr0 = 0, high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  if ((xcr0 & 6) != 6) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 5)) != 0;
}

#endif

}  // namespace

bool md5_kernel_available(Md5Kernel kernel) {
  switch (kernel) {
    case Md5Kernel::scalar:
      return true;
#if KV_MD5_X86_LANES
    case Md5Kernel::sse2:
      return true;  // part of x86-64 itself
    case Md5Kernel::avx2:
      return avx2_usable();
#endif
    default:
      return false;
  }
}

Md5Kernel best_md5_kernel() {
  if (md5_kernel_available(Md5Kernel::avx2)) return Md5Kernel::avx2;
  if (md5_kernel_available(Md5Kernel::sse2)) return Md5Kernel::sse2;
  return Md5Kernel::scalar;
}

const char* md5_kernel_name(Md5Kernel kernel) {
  switch (kernel) {
    case Md5Kernel::sse2:
      return "sse2";
    case Md5Kernel::avx2:
      return "avx2";
    default:
      return "scalar";
  }
}

Md5Lanes::Md5Lanes(Md5Kernel kernel)
    : kernel_(kernel), lane_count_(kernel == Md5Kernel::avx2 ? 8 : kernel == Md5Kernel::sse2 ? 4 : 1) {}

void Md5Lanes::update(std::size_t lane, const void* data, std::size_t size) {
  Lane& l = lanes_[lane];
  auto p = static_cast<const std::uint8_t*>(data);
  // A partial block from the last piece is completed first, by the scalar code: the lanes
  // then only ever see whole blocks in the caller's memory.
  if (l.stream.buffered_ != 0) {
    const std::size_t take = std::min<std::size_t>(64 - l.stream.buffered_, size);
    l.stream.update(p, take);
    p += take;
    size -= take;
  }
  l.next = p;
  l.left = size;
  l.holding = true;
}

void Md5Lanes::run() {
  for (;;) {
    std::size_t active[8];
    std::size_t count = 0;
    std::size_t blocks = SIZE_MAX;
    bool used_up = false;
    for (std::size_t i = 0; i < lane_count_; ++i) {
      Lane& l = lanes_[i];
      if (!l.holding) continue;
      if (l.left < 64) {
        l.stream.update(l.next, l.left);
        l.holding = false;
        used_up = true;
      } else {
        active[count++] = i;
        blocks = std::min(blocks, l.left / 64);
      }
    }
    if (used_up || count == 0) return;
    digest_blocks(active, count, blocks);
  }
}

// Lanes of the kernel's width that no stream fills digest a copy of the first lane's blocks
// into a spare state, which is then dropped; a single stream goes through the scalar code,
// and four or fewer through SSE2 even when AVX2 is there.
void Md5Lanes::digest_blocks(const std::size_t* active, std::size_t count, std::size_t blocks) {
#if KV_MD5_X86_LANES
  if (kernel_ != Md5Kernel::scalar && count > 1) {
    const std::size_t width = count > 4 ? 8 : 4;
    std::uint32_t spare[8][4];
    std::uint32_t* state[8];
    const std::uint8_t* data[8];
    for (std::size_t k = 0; k < width; ++k) {
      const bool used = k < count;
      state[k] = used ? lanes_[active[k]].stream.state_ : spare[k];
      data[k] = lanes_[active[used ? k : 0]].next;
    }
    if (width == 8)
      blocks_avx2(state, data, blocks);
    else
      blocks_sse2(state, data, blocks);
  } else
#endif
  {
    for (std::size_t k = 0; k < count; ++k) md5_blocks(lanes_[active[k]].stream.state_, lanes_[active[k]].next, blocks);
  }
  for (std::size_t k = 0; k < count; ++k) {
    Lane& l = lanes_[active[k]];
    l.next += 64 * blocks;
    l.left -= 64 * blocks;
    l.stream.length_ += 64 * blocks;
  }
}

std::array<std::uint8_t, 16> Md5Lanes::finish(std::size_t lane) {
  Lane& l = lanes_[lane];
  const std::array<std::uint8_t, 16> digest = l.stream.finish();
  l = Lane{};
  return digest;
}

}  // namespace korvalin
