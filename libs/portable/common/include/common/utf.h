// UTF-8 and UTF-16 conversions and validation (RFC 3629). Portable: UTF-16 is char16_t.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvalin {

// True when `bytes` is well-formed UTF-8: no overlong forms, no encoded surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// True when `text` is well-formed UTF-16: every high surrogate followed by a low one, no
// low surrogate on its own.
bool is_valid_utf16(std::u16string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. A surrogate pair becomes one
// four-byte sequence.
std::string utf16_to_utf8(std::u16string_view text);

// Valid UTF-8 to UTF-16; nothing when `text` is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// Any bytes to UTF-16, invalid UTF-8 sequences becoming U+FFFD as utf8_lossy makes them.
std::u16string utf8_to_utf16_lossy(std::string_view bytes);

// Any bytes to valid UTF-8: each maximal invalid subsequence becomes U+FFFD
// (the "substitution of maximal subparts" practice of the Unicode standard).
std::string utf8_lossy(std::string_view bytes);

// Decodes the code point at `pos` of valid UTF-8 and advances `pos` past it.
char32_t next_code_point(std::string_view valid_utf8, std::size_t& pos);

// Appends the UTF-8 form of `cp` (a scalar value) to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace korvalin
