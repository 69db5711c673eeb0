// Fixed-width unsigned integers in byte buffers, in the order a format names: little-endian
// (PE images, resources, icons, the built-in package's length, MD5's message words) or
// big-endian (package records, PNG chunks), whatever the machine's own order. The one place
// such loads and stores are written; callers check the bounds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace korvalin {
namespace byte_order_detail {

// On a little-endian machine the little-endian load is one memcpy, which compilers make one
// load (the MD5 takes its message words this way).
template <typename T>
T load_le(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    T v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<T>(v << 8 | p[i]);
    return v;
  }
}

template <typename T>
T load_be(const std::uint8_t* p) {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v << 8 | p[i]);
  return v;
}

template <typename T>
void store_le(std::uint8_t* p, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <typename T>
void append_le(std::vector<std::uint8_t>& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

template <typename T>
void append_be(std::vector<std::uint8_t>& out, T v) {
  for (std::size_t i = sizeof(T); i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace byte_order_detail

// The integer whose bytes start at `p`.
inline std::uint16_t load_le16(const std::uint8_t* p) { return byte_order_detail::load_le<std::uint16_t>(p); }
inline std::uint32_t load_le32(const std::uint8_t* p) { return byte_order_detail::load_le<std::uint32_t>(p); }
inline std::uint64_t load_le64(const std::uint8_t* p) { return byte_order_detail::load_le<std::uint64_t>(p); }
inline std::uint32_t load_be32(const std::uint8_t* p) { return byte_order_detail::load_be<std::uint32_t>(p); }

// The integer at `offset` of `bytes`.
inline std::uint16_t load_le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return load_le16(bytes.data() + offset);
}
inline std::uint32_t load_le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return load_le32(bytes.data() + offset);
}
inline std::uint32_t load_be32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return load_be32(bytes.data() + offset);
}

// Writes `value` over the bytes at `offset` of `bytes`.
inline void store_le16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  byte_order_detail::store_le(bytes.data() + offset, value);
}
inline void store_le32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  byte_order_detail::store_le(bytes.data() + offset, value);
}

// Appends `value` to `out`.
inline void append_le16(std::vector<std::uint8_t>& out, std::uint16_t value) { byte_order_detail::append_le(out, value); }
inline void append_le32(std::vector<std::uint8_t>& out, std::uint32_t value) { byte_order_detail::append_le(out, value); }
inline void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) { byte_order_detail::append_be(out, value); }

}  // namespace korvalin
