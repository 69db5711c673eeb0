#include "package/safe_path.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "common/unicode.h"
#include "common/utf.h"
#include "package/reserved_names.h"

namespace korvalin {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Takes the text up to the next '/' (or the end) off the front of `rest`.
std::string_view take_component(std::string_view& rest) {
  const std::size_t slash = rest.find('/');
  const std::string_view part = rest.substr(0, slash);
  rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
  return part;
}

// The length of a Windows prefix at the start of `path`, 0 when there is none.
std::size_t prefix_length(std::string_view path) {
  if (path.starts_with("//")) {
    // Two components follow: a UNC server and share ("//server/share"), or a device or
    // namespace marker and the name it prefixes ("//./COM1", "//?/C:").
    std::string_view rest = path.substr(2);
    take_component(rest);
    if (!rest.empty()) {
      rest.remove_prefix(1);
      take_component(rest);
    }
    return path.size() - rest.size();
  }
  if (path.size() >= 2 && is_ascii_alpha(path[0]) && path[1] == ':') return 2;
  return 0;
}

bool only_dots_and_spaces(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || c == ' '; });
}

// U+0000 to U+001F. A NUL ends the text at every Windows call, so the path would be another
// one; a line break would split a "file = " line of meta.toml into two records.
bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

SplitPath split_windows_path(std::string_view path) {
  SplitPath split;
  const std::size_t prefix = prefix_length(path);
  split.prefix = path.substr(0, prefix);
  path.remove_prefix(prefix);
  split.rooted = path.starts_with('/');
  while (!path.empty()) {
    if (path.front() == '/') {
      path.remove_prefix(1);
      continue;
    }
    const std::string_view part = take_component(path);
    const ComponentKind kind = part == "."    ? ComponentKind::current
                               : part == ".." ? ComponentKind::parent
                                              : ComponentKind::normal;
    split.components.push_back({kind, part});
  }
  return split;
}

bool is_reserved_device_name(std::string_view component) {
  // Windows matches the part before the first dot, with trailing spaces dropped.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (base.size() < 3 || base.size() > 7) return false;
  std::string lower;
  for (const char c : base) lower.push_back(ascii_lower(c));
  static constexpr std::array<std::string_view, 6> whole = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (std::find(whole.begin(), whole.end(), lower) != whole.end()) return true;
  const std::string_view stem = std::string_view(lower).substr(0, 3);
  if (stem != "com" && stem != "lpt") return false;
  const std::string_view number = std::string_view(lower).substr(3);
  // Windows counts the Latin-1 superscripts one, two and three (UTF-8 C2 B9, C2 B2,
  // C2 B3) as digits of a port number too.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

namespace {

// The characters other than control characters that Windows cannot hold in a name: ':'
// names a stream or a drive, the others are wildcards, redirections and quotes.
bool has_forbidden_character(std::string_view component) {
  return component.find_first_of("<>:\"|?*") != std::string_view::npos;
}

// Whether `component` begins or ends with White_Space (invalid UTF-8 read as U+FFFD).
bool has_outer_white_space(std::string_view component) {
  if (is_valid_utf8(component)) return trim_white_space(component).size() != component.size();
  const std::string valid = utf8_lossy(component);
  return trim_white_space(valid).size() != valid.size();
}

// The launcher's own names, in the form Windows compares names in, made once: the rule
// runs over every component of every entry on each start.
struct ReservedKeys {
  std::u16string meta = windows_name_key(META_FILE_NAME);
  std::u16string meta_partial = windows_name_key(META_PARTIAL_FILE_NAME);
  std::u16string log = windows_name_key(LOG_FILE_NAME);
  std::u16string partial = windows_name_key(PARTIAL_FILE_NAME);
};

bool is_reserved_name(std::string_view component, bool first) {
  static const ReservedKeys reserved;
  const std::u16string key = windows_name_key(component);
  if (first && (key == reserved.meta || key == reserved.meta_partial || key == reserved.log)) return true;
  return key == reserved.partial;
}

enum class Rule { written, followed };

std::optional<std::vector<std::string>> relative_components(std::string_view name, Rule rule) {
  if (has_control_character(name)) return std::nullopt;
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // The NT object namespace prefix (slash, two question marks, slash) starts with a root.
  const SplitPath split = split_windows_path(slashed);
  if (!split.prefix.empty() || split.rooted) return std::nullopt;
  std::vector<std::string> normal;
  for (const PathComponent& c : split.components) {
    switch (c.kind) {
      case ComponentKind::current:
        continue;
      case ComponentKind::parent:
        return std::nullopt;
      case ComponentKind::normal:
        if (c.text.find(':') != std::string_view::npos) return std::nullopt;
        if (is_reserved_device_name(c.text)) return std::nullopt;
        if (rule == Rule::followed) {
          if (only_dots_and_spaces(c.text)) {
            // Windows drops the trailing dots and blanks: with one dot at most nothing is
            // left (the folder itself), with two or more it may read `..`.
            if (std::count(c.text.begin(), c.text.end(), '.') > 1) return std::nullopt;
            continue;
          }
        } else {
          // Covers every component of only dots and blanks too: each one begins or ends
          // with a blank or ends with a dot.
          if (has_forbidden_character(c.text) || c.text.back() == '.' || has_outer_white_space(c.text))
            return std::nullopt;
          if (is_reserved_name(c.text, normal.empty())) return std::nullopt;
        }
        normal.emplace_back(c.text);
    }
  }
  return normal;
}

}  // namespace

std::optional<std::vector<std::string>> safe_relative_components(std::string_view name) {
  return relative_components(name, Rule::written);
}

bool names_file_inside(std::string_view name) {
  const std::optional<std::vector<std::string>> parts = safe_relative_components(name);
  return parts && !parts->empty();
}

std::optional<std::vector<std::string>> followed_relative_components(std::string_view name) {
  return relative_components(name, Rule::followed);
}

bool program_path_inside(std::string_view name) {
  const std::optional<std::vector<std::string>> parts = followed_relative_components(name);
  return parts && !parts->empty();
}

std::u16string windows_name_key(std::string_view name) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::u16string key;
  for (const PathComponent& c : split_windows_path(slashed).components) {
    if (c.kind == ComponentKind::current) continue;
    if (!key.empty()) key += u'/';
    for (const char16_t unit : utf8_to_utf16_lossy(c.text)) key += upper_code_unit(unit);
  }
  return key;
}

std::vector<WindowsNameClash> windows_name_clashes(const std::vector<std::string>& names) {
  std::vector<std::u16string> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) keys.push_back(windows_name_key(name));
  // The indices in the order of their keys, equal keys in the order of the list.
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  const auto key_less = [&](std::size_t i, const std::u16string& key) { return keys[i] < key; };

  std::vector<WindowsNameClash> clashes;
  std::size_t group = 0;  // where the run of keys equal to this one starts, in `order`
  for (std::size_t at = 0; at < order.size(); ++at) {
    const std::size_t i = order[at];
    if (at == 0 || keys[order[at - 1]] != keys[i]) group = at;
    if (group != at) clashes.push_back({order[group], i, false});
    // The keys that begin with this key and a '/' stand together in key order.
    const std::u16string below = keys[i] + u'/';
    const auto inside = std::lower_bound(order.begin(), order.end(), below, key_less);
    if (inside != order.end() && keys[*inside].starts_with(below)) clashes.push_back({i, *inside, true});
  }
  std::sort(clashes.begin(), clashes.end(), [](const WindowsNameClash& a, const WindowsNameClash& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  return clashes;
}

}  // namespace korvalin
