// Text of unknown origin (a file name, a package entry, a path) made safe to print as part
// of one line: nothing in it can end the line, start another or reorder what is shown.
#pragma once

#include <string>
#include <string_view>

namespace korvalin {

// `text` for one line of output: control characters (C0, DEL, C1) and bytes that are not
// UTF-8 written as \xNN per byte; the characters that reorder or break displayed text
// (the bidirectional controls U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069,
// and the separators U+2028, U+2029) as \uNNNN; everything else as it is.
std::string printable(std::string_view text);

}  // namespace korvalin
