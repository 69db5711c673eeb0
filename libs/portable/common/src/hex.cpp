/*
 * Appends a number in hexadecimal, zero-padded to a minimum width.
 */
#include "common/hex.h"

namespace korvalin {

void append_hex(std::string& out, std::uint64_t value, int min_digits, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int count = 1;
  while (count < 16 && (value >> (4 * count)) != 0) ++count;
  if (count < min_digits) count = min_digits;
  // Shifting a 64-bit value by 64 or more is undefined, so places beyond sixteen digits become
  // '0'.
  for (int shift = 4 * (count - 1); shift >= 0; shift -= 4)
    out += shift >= 64 ? '0' : digits[(value >> shift) & 0xF];
}

}  // namespace korvalin
