// Conversions at the Win32 boundary: Windows wide strings are UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "common/utf.h"

static_assert(sizeof(wchar_t) == 2, "Windows wide characters are UTF-16 code units");

namespace korvalin {

inline std::u16string_view as_u16(std::wstring_view w) {
  return {reinterpret_cast<const char16_t*>(w.data()), w.size()};
}
inline std::wstring_view as_wide(std::u16string_view u) {
  return {reinterpret_cast<const wchar_t*>(u.data()), u.size()};
}

// UTF-8 to a wide string; invalid sequences become U+FFFD first.
inline std::wstring to_wide(std::string_view utf8) { return std::wstring(as_wide(utf8_to_utf16_lossy(utf8))); }

// A wide string to UTF-8; unpaired surrogates become U+FFFD.
inline std::string from_wide(std::wstring_view w) { return utf16_to_utf8(as_u16(w)); }

}  // namespace korvalin
