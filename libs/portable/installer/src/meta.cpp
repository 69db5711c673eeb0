/*
 * Reads and writes a line-based meta text and decides from its stamp whether an install is due.
 * The readers get their lines from next_meta_line, which shortens the view it is handed, so a
 * reader's own copy of the view is its position in the text. write_meta puts the stamp first and
 * the app id, if there is one, directly after it; looks_like_own_meta and recorded_app_id rely on
 * that order.
 */
#include "installer/meta.h"

#include "common/unicode.h"
#include "common/utf.h"

namespace korvalin {
namespace {

// An optional '+', then one or more digits and nothing else, at most 2^64 - 1.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value * 10 + digit cannot wrap. With value 1844674407370955161
    // a digit 5 still passes and gives 2^64 - 1, while a digit 6 lowers the bound to ...160 and is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// `what` must not be empty: an empty one is found at `pos` each time and the loop would not
// advance.
std::string remove_all(std::string_view text, std::string_view what) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0;;) {
    const std::size_t hit = text.find(what, pos);
    if (hit == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, hit - pos));
    pos = hit + what.size();
  }
}

}  // namespace

// Both views point into the caller's buffer, which must outlive them. A final line feed opens no
// further line: "a\r\nb\n" gives "a", "b", then false.
bool next_meta_line(std::string_view& rest, std::string_view& line) {
  if (rest.empty()) return false;
  const std::size_t lf = rest.find('\n');
  if (lf == std::string_view::npos) {
    line = rest;  // a CR at the very end stays
    rest = {};
    return true;
  }
  line = rest.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  rest.remove_prefix(lf + 1);
  return true;
}

// The readers walk the lines one by one without holding them: a file of millions of empty
// lines then costs no memory.
std::optional<std::uint64_t> read_stamp(std::string_view text) {
  for (std::string_view line; next_meta_line(text, line);) {
    if (!line.starts_with(STAMP_PREFIX)) continue;
    // A stamp line whose number does not parse is passed over, and the search goes on to the next
    // one.
    if (const auto stamp = parse_u64(remove_all(line, STAMP_PREFIX))) return stamp;
  }
  return std::nullopt;
}

std::vector<std::string> read_recorded_names(std::string_view valid_utf8) {
  std::vector<std::string> names;
  for (std::string_view line; next_meta_line(valid_utf8, line);)
    if (line.starts_with(FILE_PREFIX)) names.emplace_back(trim_white_space(line.substr(FILE_PREFIX.size())));
  return names;
}

bool looks_like_own_meta(std::string_view head) { return head.starts_with(STAMP_PREFIX); }

std::string write_meta(std::uint64_t stamp, const std::vector<std::string>& names, std::string_view app_id) {
  std::string text;
  text.append(STAMP_PREFIX).append(std::to_string(stamp)).push_back('\n');
  if (!app_id.empty()) text.append(APP_ID_PREFIX).append(app_id).push_back('\n');
  for (const std::string& name : names) text.append(FILE_PREFIX).append(name).push_back('\n');
  return text;
}

std::string_view recorded_app_id(std::string_view head) {
  std::string_view line;
  // The first call only steps past line one, whatever it holds; the id counts on line two alone.
  if (!next_meta_line(head, line) || !next_meta_line(head, line) || !line.starts_with(APP_ID_PREFIX)) return {};
  return line.substr(APP_ID_PREFIX.size());
}

bool same_app_id(std::string_view recorded, std::string_view own) {
  // Two missing ids match, but a missing one never matches a present one.
  if (recorded.empty() || own.empty()) return recorded.empty() && own.empty();
  return is_valid_utf8(recorded) && is_valid_utf8(own) && to_lower_full(recorded) == to_lower_full(own);
}

std::optional<std::uint64_t> builtin_stamp(std::string_view builtin_meta) {
  const std::optional<std::uint64_t> stamp = read_stamp(builtin_meta);
  if (!stamp || *stamp == 0) return std::nullopt;
  return stamp;
}

InstallDecision decide_install(bool force_full, std::optional<std::uint64_t> builtin,
                               const std::optional<std::string>& meta_toml) {
  if (force_full) return {true, 0};
  if (!builtin || *builtin == 0) return {false, 0};
  // A missing file, invalid UTF-8 or no readable stamp all compare unequal to the built-in stamp.
  // Built-in 7 against 7 gives {false, 7}; against 6 or nothing, {true, 7}.
  const bool same = meta_toml && is_valid_utf8(*meta_toml) && read_stamp(*meta_toml) == builtin;
  return {!same, *builtin};
}

}  // namespace korvalin
