/*
 * Computes MD5 over input given in pieces of any size. update feeds whole 64-byte blocks to block,
 * which mixes them into state_, and holds the remainder in buffer_ for the next call; between
 * calls buffered_ is below 64. finish pads through the same path and must come last, once: it
 * leaves the padding in the state, so another digest needs a new object.
 */
#include "common/md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/hex.h"

namespace korvalin {
namespace {

constexpr std::uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// The message word of each step of rounds 2 to 4 (round 1 takes them in order).
constexpr std::uint8_t WORD[48] = {1, 6, 11, 0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12,
                                   5, 8, 11, 14, 1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15, 2,
                                   0, 7, 14, 5, 12, 3, 10, 1, 8, 15, 6, 13, 4, 11, 2, 9};

// `c` must be 1 to 31, as a shift by 32 is undefined; the steps use 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// The four round functions in the forms that take fewest operations.
inline std::uint32_t f1(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return d ^ (b & (c ^ d)); }
inline std::uint32_t f3(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; }
inline std::uint32_t f4(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return c ^ (b | ~d); }

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// Four steps a loop turn, so the registers never rotate and no step tests its round; the
// loops are short enough to keep the code small.
void Md5::block(const std::uint8_t* p) {
  std::uint32_t m[16];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(m, p, sizeof m);  // the words are little-endian already
  } else {
    for (int i = 0; i < 16; ++i)
      m[i] = std::uint32_t(p[i * 4]) | std::uint32_t(p[i * 4 + 1]) << 8 | std::uint32_t(p[i * 4 + 2]) << 16 |
             std::uint32_t(p[i * 4 + 3]) << 24;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 16; i += 4) {
    // Each line updates one register from the other three, and the next line already reads the new
    // value: `a` first, then `d`, `c` and `b`. The order of the four lines is therefore part of
    // the result.
    a = b + rotl(a + f1(b, c, d) + m[i] + K[i], 7);
    d = a + rotl(d + f1(a, b, c) + m[i + 1] + K[i + 1], 12);
    c = d + rotl(c + f1(d, a, b) + m[i + 2] + K[i + 2], 17);
    b = c + rotl(b + f1(c, d, a) + m[i + 3] + K[i + 3], 22);
  }
  // Round 2 adds its function's two disjoint halves separately: (c & ~d) does not wait for
  // b, the value the step before has just made.
  for (int i = 16; i < 32; i += 4) {
    // One half needs `d` set and the other `d` clear, so no bit carries and adding them equals
    // or-ing them. WORD starts at round 2, hence i - 16: step 16 takes WORD[0], message word 1.
    a = b + rotl(a + (c & ~d) + m[WORD[i - 16]] + K[i] + (b & d), 5);
    d = a + rotl(d + (b & ~c) + m[WORD[i - 15]] + K[i + 1] + (a & c), 9);
    c = d + rotl(c + (a & ~b) + m[WORD[i - 14]] + K[i + 2] + (d & b), 14);
    b = c + rotl(b + (d & ~a) + m[WORD[i - 13]] + K[i + 3] + (c & a), 20);
  }
  for (int i = 32; i < 48; i += 4) {
    a = b + rotl(a + f3(b, c, d) + m[WORD[i - 16]] + K[i], 4);
    d = a + rotl(d + f3(a, b, c) + m[WORD[i - 15]] + K[i + 1], 11);
    c = d + rotl(c + f3(d, a, b) + m[WORD[i - 14]] + K[i + 2], 16);
    b = c + rotl(b + f3(c, d, a) + m[WORD[i - 13]] + K[i + 3], 23);
  }
  for (int i = 48; i < 64; i += 4) {
    a = b + rotl(a + f4(b, c, d) + m[WORD[i - 16]] + K[i], 6);
    d = a + rotl(d + f4(a, b, c) + m[WORD[i - 15]] + K[i + 1], 10);
    c = d + rotl(c + f4(d, a, b) + m[WORD[i - 14]] + K[i + 2], 15);
    b = c + rotl(b + f4(c, d, a) + m[WORD[i - 13]] + K[i + 3], 21);
  }
  // The block's result is added to the state it started from, so blocks must arrive in message
  // order.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::update(const void* data, std::size_t size) {
  if (size == 0) return;  // `data` may then be null, which memcpy must not be given
  auto p = static_cast<const std::uint8_t*>(data);
  length_ += size;
  if (buffered_ != 0) {
    // Tops up the partial block first: with 60 bytes held and 10 given, 4 complete the block and 6
    // are left to be buffered.
    const std::size_t take = std::min<std::size_t>(64 - buffered_, size);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    size -= take;
    if (buffered_ < 64) return;
    block(buffer_);
    buffered_ = 0;
  }
  for (; size >= 64; p += 64, size -= 64) block(p);
  std::memcpy(buffer_, p, size);
  buffered_ = size;
}

std::array<std::uint8_t, 16> Md5::finish() {
  // Taken before padding, because update counts the padding bytes in length_ too.
  const std::uint64_t bits = length_ * 8;
  const std::uint8_t pad = 0x80;
  update(&pad, 1);
  // Zeros run until 8 bytes are left in the block. A 3-byte message needs 52 after the 0x80; a
  // 60-byte one fills its block with 3 and needs 56 more in the next.
  const std::uint8_t zero = 0;
  while (buffered_ != 56) update(&zero, 1);
  std::uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  // Fills bytes 56 to 63, so update runs the last block and state_ is final.
  update(len, 8);
  std::array<std::uint8_t, 16> out;
  // Each state word goes out low byte first: 0x67452301 would give 01 23 45 67.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = static_cast<std::uint8_t>(state_[i] >> (8 * j));
  return out;
}

std::string to_hex(const std::array<std::uint8_t, 16>& digest) {
  std::string out;
  out.reserve(32);
  for (const std::uint8_t b : digest) append_hex(out, b, 2);
  return out;
}

std::string md5_hex(const void* data, std::size_t size) {
  Md5 m;
  m.update(data, size);
  return to_hex(m.finish());
}

}  // namespace korvalin
