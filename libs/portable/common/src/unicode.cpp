#include "common/unicode.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "common/utf.h"

namespace korvalin {
namespace {
#include "unicode_tables.inc"

// The mapping of `cp` in a table of runs sorted by their first code point; nothing when none.
template <std::size_t N>
std::optional<char32_t> find_in_runs(const CaseRun (&runs)[N], char32_t cp) {
  const auto after = std::upper_bound(std::begin(runs), std::end(runs), cp,
                                      [](char32_t c, const CaseRun& r) { return c < r.first(); });
  if (after == std::begin(runs)) return std::nullopt;
  const CaseRun& run = *(after - 1);
  const char32_t offset = cp - run.first();
  if (offset % run.step() != 0 || offset / run.step() >= run.count()) return std::nullopt;
  return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run.delta());
}

// Whether `cp` lies in one of `ranges`, a sorted table of packed ranges (see range()).
bool in_ranges(std::span<const std::uint32_t> ranges, char32_t cp) {
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), cp, [](char32_t c, std::uint32_t r) {
    return c < (r >> kRangeLengthBits);
  });
  if (after == ranges.begin()) return false;
  const std::uint32_t r = *(after - 1);
  return cp - (r >> kRangeLengthBits) <= (r & ((1u << kRangeLengthBits) - 1));
}

// Decodes the code point that ends before `pos` in valid UTF-8 and moves `pos` back to its
// start; `pos` must be above 0.
char32_t previous_code_point(std::string_view text, std::size_t& pos) {
  do {
    --pos;
  } while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80);
  std::size_t next = pos;
  return next_code_point(text, next);
}

// Whether the first code point that is not Case_Ignorable, going from `pos` towards the
// start of the text (backward) or its end, is Cased. A code point that is both counts as
// case-ignorable (modifier letters such as U+02B0, the combining ypogegrammeni U+0345).
bool cased_across_ignorables(std::string_view text, std::size_t pos, bool backward) {
  while (backward ? pos > 0 : pos < text.size()) {
    const char32_t cp = backward ? previous_code_point(text, pos) : next_code_point(text, pos);
    if (!in_ranges(kCaseIgnorable, cp)) return in_ranges(kCased, cp);
  }
  return false;
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    if (cp < 0x80) {
      out += (cp >= 'A' && cp <= 'Z') ? static_cast<char>(cp + 32) : static_cast<char>(cp);
      continue;
    }
    if (cp == 0x3A3) {
      // Final_Sigma, the one context of the default mapping: a capital sigma that ends a word
      // (a cased letter before it, none after it) becomes the final form U+03C2.
      const bool ends_word = cased_across_ignorables(text, start, true) && !cased_across_ignorables(text, pos, false);
      append_utf8(out, ends_word ? U'\u03C2' : U'\u03C3');
      continue;
    }
    const auto multi = std::lower_bound(std::begin(kLowerMulti), std::end(kLowerMulti), cp,
                                        [](const LowerMulti& m, char32_t c) { return m.from < c; });
    if (multi != std::end(kLowerMulti) && multi->from == cp) {
      for (char32_t m : multi->to)
        if (m != 0) append_utf8(out, m);
      continue;
    }
    if (const std::optional<char32_t> single = find_in_runs(kLowerSingle, cp)) {
      append_utf8(out, *single);
      continue;
    }
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string fold_case_simple(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    if (cp < 0x80) {
      out += (cp >= 'A' && cp <= 'Z') ? static_cast<char>(cp + 32) : static_cast<char>(cp);
    } else if (const std::optional<char32_t> folded = find_in_runs(kFoldSimple, cp)) {
      append_utf8(out, *folded);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

char16_t upper_code_unit(char16_t unit) {
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 32) : unit;
  return static_cast<char16_t>(find_in_runs(kUpperBmp, unit).value_or(unit));
}

bool is_white_space(char32_t cp) { return in_ranges(kWhiteSpace, cp); }

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!is_white_space(next_code_point(text, pos))) break;
    begin = pos;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end;
    if (!is_white_space(previous_code_point(text, start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace korvalin
