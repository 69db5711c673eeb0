#include "common/printable.h"

#include "common/hex.h"
#include "common/utf.h"

namespace korvalin {
namespace {

// Characters that change how the text around them is shown: the bidirectional controls
// (an "invoice\u202etxt.exe" displays as "invoiceexe.txt") and the line and paragraph
// separators, which some terminals break lines at.
bool is_display_control(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(text[i++]);
      continue;
    }
    if (b >= 0x80 && i + length <= text.size() && is_valid_utf8(text.substr(i, length))) {
      std::size_t pos = i;
      const char32_t cp = next_code_point(text, pos);
      if (is_display_control(cp)) {
        out += "\\u";
        append_hex(out, cp, 4);
        i += length;
        continue;
      }
      if (cp >= 0xA0) {  // not a C1 control
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    out += "\\x";
    append_hex(out, b, 2);
    ++i;
  }
  return out;
}

}  // namespace korvalin
