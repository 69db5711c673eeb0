#include "pack/stored_stream.h"

#include <algorithm>
#include <vector>

namespace korvalin {
namespace {

// Bits appended least significant first, as Brotli reads them.
struct BitWriter {
  std::vector<std::uint8_t> bytes;
  unsigned used = 8;  // bits used in the last byte

  void put(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << used);
      ++used;
    }
  }
};

void put_stream_header(BitWriter& bits, int window) {
  if (window == 16) {
    bits.put(0, 1);
  } else if (window >= 18) {
    bits.put(1, 1);
    bits.put(static_cast<std::uint32_t>(window - 17), 3);
  } else {
    bits.put(1, 1);
    bits.put(0, 3);
    bits.put(window == 17 ? 0 : static_cast<std::uint32_t>(window - 8), 3);
  }
}

// The bytes before `length` (1 .. STORED_BLOCK_MAX) bytes of content; the stream's first
// block carries the stream header in front.
std::vector<std::uint8_t> block_head(int window, bool first, std::size_t length) {
  BitWriter bits;
  if (first) put_stream_header(bits, window);
  const auto length_minus_one = static_cast<std::uint32_t>(length - 1);
  const unsigned nibbles = length_minus_one < (1u << 16) ? 4 : length_minus_one < (1u << 20) ? 5 : 6;
  bits.put(0, 1);  // ISLAST
  bits.put(nibbles - 4, 2);
  bits.put(length_minus_one, nibbles * 4);
  bits.put(1, 1);  // ISUNCOMPRESSED; the rest of the byte stays zero
  return std::move(bits.bytes);
}

// The empty last meta-block; for empty content (`first`) with the stream header in front.
std::vector<std::uint8_t> stream_end(int window, bool first) {
  BitWriter bits;
  if (first) put_stream_header(bits, window);
  bits.put(1, 1);  // ISLAST
  bits.put(1, 1);  // ISLASTEMPTY
  return std::move(bits.bytes);
}

std::size_t next_block_length(std::uint64_t left) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(left, STORED_BLOCK_MAX));
}

}  // namespace

bool StoredStreamWriter::add(BlockBytes& out, ByteView piece) {
  if (piece.size() > left_) return false;
  while (!piece.empty()) {
    if (block_left_ == 0) {
      block_left_ = next_block_length(left_);
      out.append(block_head(window_, first_, block_left_));
      first_ = false;
    }
    const std::size_t take = std::min(piece.size(), block_left_);
    out.append(piece.data(), take);
    piece = piece.subspan(take);
    block_left_ -= take;
    left_ -= take;
  }
  return true;
}

bool StoredStreamWriter::finish(BlockBytes& out) {
  if (left_ != 0) return false;
  out.append(stream_end(window_, first_));
  return true;
}

std::uint64_t stored_stream_size(std::uint64_t content_size, int window) {
  std::uint64_t size = content_size;
  bool first = true;
  for (std::uint64_t left = content_size; left > 0; first = false) {
    const std::size_t length = next_block_length(left);
    size += block_head(window, first, length).size();
    left -= length;
  }
  return size + stream_end(window, first).size();
}

std::optional<int> stream_window_bits(ByteView stream) {
  std::size_t at = 0;  // in bits
  bool short_stream = false;
  auto take = [&](unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++at) {
      if (at / 8 >= stream.size()) {
        short_stream = true;
        return value;
      }
      value |= static_cast<std::uint32_t>((stream[at / 8] >> (at % 8)) & 1u) << i;
    }
    return value;
  };
  std::optional<int> window;
  if (take(1) == 0) {
    window = 16;
  } else if (const std::uint32_t n = take(3); n != 0) {
    window = static_cast<int>(17 + n);
  } else if (const std::uint32_t m = take(3); m == 1) {
    if (take(1) != 0) return std::nullopt;
    const auto large = static_cast<int>(take(6));
    if (large >= 10 && large <= 30) window = large;
  } else {
    window = m == 0 ? 17 : static_cast<int>(8 + m);
  }
  if (short_stream) return std::nullopt;
  return window;
}

}  // namespace korvalin
