#include "common/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "common/utf.h"

namespace korvalin {
namespace {

struct MappingCase {
  std::string_view text;
  std::string_view lower;
};

TEST(LowerCase, FullMappingFromTheDatabase) {
  const MappingCase cases[] = {
      {"ABC xyz", "abc xyz"},
      {"readme.TXT:1", "readme.txt:1"},           // ASCII: only the letters change
      {"\xC3\x89", "\xC3\xA9"},                   // É -> é
      {"\xC4\xB0", "i\xCC\x87"},                  // U+0130 -> i U+0307
      {"\xE2\x84\xAA", "k"},                      // Kelvin sign
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},   // Deseret
      {"\xC3\x9F", "\xC3\x9F"},                   // ß stays
      {"I\xCC\x87", "i\xCC\x87"},                 // no Lithuanian or Turkish rule for I
  };
  for (const MappingCase& c : cases) EXPECT_EQ(to_lower_full(c.text), c.lower) << testing::PrintToString(c.text);
}

// Σ is U+03A3; σ (U+03C3, CF 83) and ς (U+03C2, CF 82) are its two lower-case forms.
TEST(LowerCase, CapitalSigmaTakesTheFinalFormAtTheEndOfAWord) {
  const MappingCase cases[] = {
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος
      {"\xCE\xA3", "\xCF\x83"},                          // Σ alone: nothing cased before it
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82"},          // ΣΣ: only the second ends a word
      {"\xCE\x91\xCE\xA3\xCE\x91", "\xCE\xB1\xCF\x83\xCE\xB1"},  // ΑΣΑ: between letters
      {"\xCE\x91\xCE\xA3\xCC\x81", "\xCE\xB1\xCF\x82\xCC\x81"},  // Σ, combining acute, end
      {"\xCE\x91\xCE\xA3'", "\xCE\xB1\xCF\x82'"},         // Σ, apostrophe, end
      {"\xCE\x91\xCE\xA3\xE2\x80\x8D", "\xCE\xB1\xCF\x82\xE2\x80\x8D"},  // Σ, U+200D (format), end
      {"\xCE\x91'\xCE\xA3", "\xCE\xB1'\xCF\x82"},         // a letter, an apostrophe, Σ
      {"\xCE\x91\xCC\x81\xCC\x81\xCE\xA3", "\xCE\xB1\xCC\x81\xCC\x81\xCF\x82"},  // two marks between
      {"'\xCE\xA3", "'\xCF\x83"},                         // only case-ignorable before it
      {" \xCE\xA3", " \xCF\x83"},                         // a space before it
      {"\xCE\x91 \xCE\xA3", "\xCE\xB1 \xCF\x83"},         // a space is not case-ignorable
      {"\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"},  // apostrophe, then a letter
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 \xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ ΟΔΟΣ
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.exe", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83.exe"},  // '.' skipped, 'e' cased
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.7z", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82.7z"},  // '7' is not cased
      {"A\xCE\xA3", "a\xCF\x82"},                         // any cased letter, not only Greek
      {"\xE2\x92\xB6\xCE\xA3", "\xE2\x93\x90\xCF\x82"},   // Ⓐ: cased though not a letter
      {"\xF0\x90\x90\x80\xCE\xA3", "\xF0\x90\x90\xA8\xCF\x82"},  // a cased letter beyond the BMP
      {"\xE4\xB8\xAD\xCE\xA3", "\xE4\xB8\xAD\xCF\x83"},   // 中: a letter without case
      {"\xCE\x91\xCE\xA3\xF0\x90\x90\x80", "\xCE\xB1\xCF\x83\xF0\x90\x90\xA8"},  // cased after it
      // U+02B0 (modifier h) is both cased and case-ignorable: it is skipped as ignorable.
      {"\xCA\xB0\xCE\xA3", "\xCA\xB0\xCF\x83"},
      {"\xCE\x91\xCE\xA3\xCA\xB0", "\xCE\xB1\xCF\x82\xCA\xB0"},
  };
  for (const MappingCase& c : cases) EXPECT_EQ(to_lower_full(c.text), c.lower) << testing::PrintToString(c.text);
}

// Simple folding maps each code point alone: no context, no expansion.
TEST(CaseFolding, SimpleFoldingFromTheDatabase) {
  const MappingCase cases[] = {
      {"ABC xyz", "abc xyz"},
      {"readme.TXT:1", "readme.txt:1"},
      {"\xC3\x89", "\xC3\xA9"},                               // É -> é
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // ΟΔΟΣ -> οδοσ
      {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // οδος -> οδοσ
      {"\xCF\x82\xCF\x83\xCE\xA3", "\xCF\x83\xCF\x83\xCF\x83"},  // ς σ Σ: one letter
      {"\xC3\x9F", "\xC3\x9F"},                               // ß stays (full folding: "ss")
      {"\xE1\xBA\x9E", "\xC3\x9F"},                          // ẞ -> ß (status S)
      {"\xC4\xB0", "\xC4\xB0"},                               // U+0130 has only F and T foldings
      {"\xE2\x84\xAA", "k"},                                  // Kelvin sign (status C)
      {"\xC2\xB5", "\xCE\xBC"},                               // micro sign -> μ
      {"\xE1\xBE\x88", "\xE1\xBE\x80"},                     // U+1F88 -> U+1F80 (status S, not F)
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},           // Deseret, beyond the BMP
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},                     // 中: no case
  };
  for (const MappingCase& c : cases) EXPECT_EQ(fold_case_simple(c.text), c.lower) << testing::PrintToString(c.text);
}

// Folding twice changes nothing, for every scalar value: an entry key is its own key.
TEST(CaseFolding, FoldedTextFoldsToItself) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string text;
    append_utf8(text, cp);
    const std::string once = fold_case_simple(text);
    ASSERT_EQ(fold_case_simple(once), once) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

TEST(WhiteSpace, PropertyAndTrim) {
  for (char32_t cp : {0x9, 0xA, 0xD, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                      0x205F, 0x3000})
    EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<std::uint32_t>(cp);
  for (char32_t cp : {0x0, 0x8, 0xE, 0x1F, 0x21, 0x84, 0x200B, 0x2030, 0xFEFF, 0x41, 0x10FFFF})
    EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<std::uint32_t>(cp);
  EXPECT_EQ(trim_white_space(" \t\xE3\x80\x80" "a b\xC2\xA0\n"), "a b");
  EXPECT_EQ(trim_white_space(" \xC2\x85 "), "");
  EXPECT_EQ(trim_white_space("\xC3\xA9 \xE3\x80\x80"), "\xC3\xA9");  // stops at a two-byte letter
}

}  // namespace
}  // namespace korvalin
