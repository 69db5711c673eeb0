// Unicode case mapping and white space, from tables generated out of the Unicode
// Character Database at build time.
#pragma once

#include <string>
#include <string_view>

namespace korvalin {

// Default full lower-case mapping (UnicodeData plus the unconditional SpecialCasing
// mappings, e.g. U+0130 to "i" U+0307) of valid UTF-8 text, with its one context: a capital
// sigma preceded by a cased letter and not followed by one, case-ignorable characters
// skipped on both sides, becomes the final sigma U+03C2, any other capital sigma U+03C3.
// So a word's last sigma takes the final form, though not before ".exe" ('.' is
// case-ignorable, 'e' cased). The rules of single languages (Lithuanian, Turkish) stay out.
std::string to_lower_full(std::string_view valid_utf8);

// Simple case folding (CaseFolding.txt statuses C and S) of valid UTF-8 text: every code
// point to its one folded code point, without context. So "ΟΔΟΣ", its
// lower case with either sigma, and any mix of capitals fold alike, while U+00DF and "ss"
// (alike only under full folding) stay apart, as they do for Windows.
std::string fold_case_simple(std::string_view valid_utf8);

// The simple upper-case mapping of one UTF-16 code unit, where both the unit and its
// mapping lie in the Basic Multilingual Plane; surrogates and unmapped units are returned
// as they are. This is the per-unit form in which Windows upper-cases for its ordinal
// ignore-case comparisons.
char16_t upper_code_unit(char16_t unit);

// The White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t cp);

// `valid_utf8` without White_Space characters at either end.
std::string_view trim_white_space(std::string_view valid_utf8);

}  // namespace korvalin
