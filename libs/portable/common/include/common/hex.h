// Hexadecimal digits, written by hand: the C runtime's printf family would cost the
// launcher tens of kilobytes.
#pragma once

#include <cstdint>
#include <string>

namespace korvalin {

// Appends the hexadecimal digits of `value` to `out`: at least `min_digits` of them (leading
// zeros), more when the value needs them; lower case unless `upper`.
void append_hex(std::string& out, std::uint64_t value, int min_digits, bool upper = false);

}  // namespace korvalin
