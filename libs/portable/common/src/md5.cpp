/*
 * Computes MD5 over input given in pieces of any size. update compresses whole blocks straight
 * from the caller's memory and holds the remainder, under 64 bytes, in buffer_ for the next call.
 * finish pads through update itself, and md5_hex runs the whole sequence for one buffer.
 */
#include "common/md5.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/hex.h"
#include "common/md5_compress.h"

namespace korvalin {

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void md5_blocks(std::uint32_t state[4], const std::uint8_t* data, std::size_t blocks) {
  std::uint32_t s[4] = {state[0], state[1], state[2], state[3]};
  for (; blocks != 0; --blocks, data += 64)
    md5_detail::compress(s, [data](int i) { return load_le32(data + 4 * i); });
  for (int i = 0; i < 4; ++i) state[i] = s[i];
}

void Md5::update(const void* data, std::size_t size) {
  if (size == 0) return;  // `data` may then be null, which memcpy must not be given
  auto p = static_cast<const std::uint8_t*>(data);
  length_ += size;
  // With 10 bytes held, a piece of 150 gives 54 to complete the block, 64 compressed in place and
  // 32 kept.
  if (buffered_ != 0) {
    const std::size_t take = std::min<std::size_t>(64 - buffered_, size);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    size -= take;
    if (buffered_ < 64) return;
    md5_blocks(state_, buffer_, 1);
    buffered_ = 0;
  }
  md5_blocks(state_, p, size / 64);
  p += size & ~std::size_t{63};
  size &= 63;
  std::memcpy(buffer_, p, size);
  buffered_ = size;
}

// The padding stays in the state, so another message needs a fresh Md5.
std::array<std::uint8_t, 16> Md5::finish() {
  // Taken before padding, because update counts the padding bytes in length_ too.
  const std::uint64_t bits = length_ * 8;
  const std::uint8_t pad = 0x80;
  update(&pad, 1);
  const std::uint8_t zero = 0;
  while (buffered_ != 56) update(&zero, 1);
  std::uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  // These 8 bytes fill the block from 56 to 64, which makes update compress it.
  update(len, 8);
  std::array<std::uint8_t, 16> out;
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
