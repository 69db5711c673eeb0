/*
 * Lower-cases UTF-8 text, upper-cases single UTF-16 units and trims white space, all driven by
 * included tables. ASCII letters take a short path; other characters are looked up by binary
 * search, and those without a mapping pass through unchanged.
 */
#include "common/unicode.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/utf.h"

namespace korvalin {
namespace {
#include "unicode_tables.inc"

// The mapping of `cp` in a table of runs sorted by their first code point; nothing when none.
template <std::size_t N>
std::optional<char32_t> find_in_runs(const CaseRun (&runs)[N], char32_t cp) {
  const auto after = std::upper_bound(std::begin(runs), std::end(runs), cp,
                                      [](char32_t c, const CaseRun& r) { return c < r.first; });
  // The run before `after` is the last one starting at or below cp, so it alone can hold it.
  if (after == std::begin(runs)) return std::nullopt;
  const CaseRun& run = *(after - 1);
  const char32_t offset = cp - run.first;
  // With first 0x100, step 2 and count 3, a run maps 0x100, 0x102 and 0x104; 0x101 fails the step
  // test and 0x106 the count.
  if (offset % run.step != 0 || offset / run.step >= run.count) return std::nullopt;
  return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run.delta);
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
    // Needs kLowerMulti sorted by `from`. It is tried before the single mappings, so an entry here
    // wins.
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
    // Copies the source bytes instead of re-encoding cp, so unmapped input stays byte for byte the
    // same.
    out.append(text.substr(start, pos - start));
  }
  return out;
}

char16_t upper_code_unit(char16_t unit) {
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 32) : unit;
  return static_cast<char16_t>(find_in_runs(kUpperBmp, unit).value_or(unit));
}

bool is_white_space(char32_t cp) {
  for (const CodeRange& r : kWhiteSpace)
    if (cp >= r.first && cp <= r.last) return true;
  return false;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!is_white_space(next_code_point(text, pos))) break;
    begin = pos;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // For U+3000, stored as E3 80 80, start has moved back to E3, and end then drops by three
    // bytes.
    std::size_t pos = start;
    if (!is_white_space(next_code_point(text, pos))) break;
    end = start;
  }
  // The result points into the caller's text; all-white-space input gives an empty view.
  return text.substr(begin, end - begin);
}

}  // namespace korvalin
