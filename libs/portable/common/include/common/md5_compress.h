// MD5's compression function (RFC 1321, section 3.4), written once for every width: the
// scalar code (one stream, V = std::uint32_t) and the multi-buffer code (V a GCC vector of
// 4 or 8 words, one stream per element) expand the same steps. Internal to md5*.cpp.
#pragma once

#include <cstdint>

namespace korvalin::md5_detail {

#define KV_MD5_INLINE [[gnu::always_inline]] inline

// Every V is passed by reference and none is returned: a 32-byte vector by value would
// change the calling convention of functions compiled without AVX, which compilers warn
// about even where the function is inlined.

// Rotates every element of `x` left by S. For a scalar the compiler emits one rotate.
template <int S, class V>
KV_MD5_INLINE void rotate_left(V& x) {
  x = (x << S) | (x >> (32 - S));
}

// One step each: a = b + ((a + fn(b, c, d) + word + k) <<< S), with each round's function
// in the form with the fewest operations between b (the value the step before has just
// made) and the sum: `a + word + k` and whatever needs only c and d go first.
//   F = (b & c) | (~b & d)   as ((c ^ d) & b) ^ d
//   G = (b & d) | (c & ~d)   as (c & ~d) + (b & d): the halves never share a bit, and the
//                            first does not wait for b
//   H = b ^ c ^ d            as (c ^ d) ^ b
//   I = c ^ (b | ~d)         as (~d | b) ^ c
template <int S, class V>
KV_MD5_INLINE void step_f(V& a, const V& b, const V& c, const V& d, const V& word, std::uint32_t k) {
  a += word + k;
  a += ((c ^ d) & b) ^ d;
  rotate_left<S>(a);
  a += b;
}
template <int S, class V>
KV_MD5_INLINE void step_g(V& a, const V& b, const V& c, const V& d, const V& word, std::uint32_t k) {
  a += word + k;
  a += c & ~d;
  a += b & d;
  rotate_left<S>(a);
  a += b;
}
template <int S, class V>
KV_MD5_INLINE void step_h(V& a, const V& b, const V& c, const V& d, const V& word, std::uint32_t k) {
  a += word + k;
  a += (c ^ d) ^ b;
  rotate_left<S>(a);
  a += b;
}
template <int S, class V>
KV_MD5_INLINE void step_i(V& a, const V& b, const V& c, const V& d, const V& word, std::uint32_t k) {
  a += word + k;
  a += (~d | b) ^ c;
  rotate_left<S>(a);
  a += b;
}

// Adds one block to `state` (A, B, C, D). `word(i)` gives the block's message word i
// (0-15) as a V (or a reference to one), read as it is needed: the block is never copied.
// Every constant is an immediate of its step.
template <class V, class Words>
KV_MD5_INLINE void compress(V (&state)[4], const Words& word) {
  V a = state[0], b = state[1], c = state[2], d = state[3];
  step_f<7>(a, b, c, d, word(0), 0xd76aa478);
  step_f<12>(d, a, b, c, word(1), 0xe8c7b756);
  step_f<17>(c, d, a, b, word(2), 0x242070db);
  step_f<22>(b, c, d, a, word(3), 0xc1bdceee);
  step_f<7>(a, b, c, d, word(4), 0xf57c0faf);
  step_f<12>(d, a, b, c, word(5), 0x4787c62a);
  step_f<17>(c, d, a, b, word(6), 0xa8304613);
  step_f<22>(b, c, d, a, word(7), 0xfd469501);
  step_f<7>(a, b, c, d, word(8), 0x698098d8);
  step_f<12>(d, a, b, c, word(9), 0x8b44f7af);
  step_f<17>(c, d, a, b, word(10), 0xffff5bb1);
  step_f<22>(b, c, d, a, word(11), 0x895cd7be);
  step_f<7>(a, b, c, d, word(12), 0x6b901122);
  step_f<12>(d, a, b, c, word(13), 0xfd987193);
  step_f<17>(c, d, a, b, word(14), 0xa679438e);
  step_f<22>(b, c, d, a, word(15), 0x49b40821);

  step_g<5>(a, b, c, d, word(1), 0xf61e2562);
  step_g<9>(d, a, b, c, word(6), 0xc040b340);
  step_g<14>(c, d, a, b, word(11), 0x265e5a51);
  step_g<20>(b, c, d, a, word(0), 0xe9b6c7aa);
  step_g<5>(a, b, c, d, word(5), 0xd62f105d);
  step_g<9>(d, a, b, c, word(10), 0x02441453);
  step_g<14>(c, d, a, b, word(15), 0xd8a1e681);
  step_g<20>(b, c, d, a, word(4), 0xe7d3fbc8);
  step_g<5>(a, b, c, d, word(9), 0x21e1cde6);
  step_g<9>(d, a, b, c, word(14), 0xc33707d6);
  step_g<14>(c, d, a, b, word(3), 0xf4d50d87);
  step_g<20>(b, c, d, a, word(8), 0x455a14ed);
  step_g<5>(a, b, c, d, word(13), 0xa9e3e905);
  step_g<9>(d, a, b, c, word(2), 0xfcefa3f8);
  step_g<14>(c, d, a, b, word(7), 0x676f02d9);
  step_g<20>(b, c, d, a, word(12), 0x8d2a4c8a);

  step_h<4>(a, b, c, d, word(5), 0xfffa3942);
  step_h<11>(d, a, b, c, word(8), 0x8771f681);
  step_h<16>(c, d, a, b, word(11), 0x6d9d6122);
  step_h<23>(b, c, d, a, word(14), 0xfde5380c);
  step_h<4>(a, b, c, d, word(1), 0xa4beea44);
  step_h<11>(d, a, b, c, word(4), 0x4bdecfa9);
  step_h<16>(c, d, a, b, word(7), 0xf6bb4b60);
  step_h<23>(b, c, d, a, word(10), 0xbebfbc70);
  step_h<4>(a, b, c, d, word(13), 0x289b7ec6);
  step_h<11>(d, a, b, c, word(0), 0xeaa127fa);
  step_h<16>(c, d, a, b, word(3), 0xd4ef3085);
  step_h<23>(b, c, d, a, word(6), 0x04881d05);
  step_h<4>(a, b, c, d, word(9), 0xd9d4d039);
  step_h<11>(d, a, b, c, word(12), 0xe6db99e5);
  step_h<16>(c, d, a, b, word(15), 0x1fa27cf8);
  step_h<23>(b, c, d, a, word(2), 0xc4ac5665);

  step_i<6>(a, b, c, d, word(0), 0xf4292244);
  step_i<10>(d, a, b, c, word(7), 0x432aff97);
  step_i<15>(c, d, a, b, word(14), 0xab9423a7);
  step_i<21>(b, c, d, a, word(5), 0xfc93a039);
  step_i<6>(a, b, c, d, word(12), 0x655b59c3);
  step_i<10>(d, a, b, c, word(3), 0x8f0ccc92);
  step_i<15>(c, d, a, b, word(10), 0xffeff47d);
  step_i<21>(b, c, d, a, word(1), 0x85845dd1);
  step_i<6>(a, b, c, d, word(8), 0x6fa87e4f);
  step_i<10>(d, a, b, c, word(15), 0xfe2ce6e0);
  step_i<15>(c, d, a, b, word(6), 0xa3014314);
  step_i<21>(b, c, d, a, word(13), 0x4e0811a1);
  step_i<6>(a, b, c, d, word(4), 0xf7537e82);
  step_i<10>(d, a, b, c, word(11), 0xbd3af235);
  step_i<15>(c, d, a, b, word(2), 0x2ad7d2bb);
  step_i<21>(b, c, d, a, word(9), 0xeb86d391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef KV_MD5_INLINE

}  // namespace korvalin::md5_detail
