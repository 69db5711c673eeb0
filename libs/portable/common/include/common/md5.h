// MD5 (RFC 1321).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvalin {

class Md5 {
 public:
  Md5();
  void update(const void* data, std::size_t size);
  std::array<std::uint8_t, 16> finish();  // the object must not be used afterwards

 private:
  // Md5Lanes digests whole blocks of several streams itself and keeps each stream's start,
  // partial block and end here, so a lane's digest is this class's by construction.
  friend class Md5Lanes;
  std::uint32_t state_[4];
  std::uint64_t length_ = 0;
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
};

// Runs the compression function over `blocks` consecutive 64-byte blocks at `data` (any
// alignment), updating `state` (A, B, C, D).
void md5_blocks(std::uint32_t state[4], const std::uint8_t* data, std::size_t blocks);

// 32 lower-case hexadecimal digits of the digest of `size` bytes.
std::string md5_hex(const void* data, std::size_t size);
std::string to_hex(const std::array<std::uint8_t, 16>& digest);

}  // namespace korvalin
