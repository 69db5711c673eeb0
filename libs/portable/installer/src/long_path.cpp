#include "installer/long_path.h"

namespace korvalin {
namespace {

bool is_ascii_alpha(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// True when `rest` is components separated by single '\', each neither empty, `.` nor
// `..`, with at most one trailing '\' and, without it, a last component that does not
// end in a dot or a blank. An empty `rest` is fine (a root alone).
bool normalised_components(std::u16string_view rest) {
  if (rest.find(u'/') != std::u16string_view::npos) return false;
  if (rest.ends_with(u'\\')) {
    rest.remove_suffix(1);
    if (rest.empty()) return false;  // a doubled separator
  } else if (rest.ends_with(u'.') || rest.ends_with(u' ')) {
    return false;  // `.` and `..` end in a dot too
  }
  while (!rest.empty()) {
    const std::size_t sep = rest.find(u'\\');
    const std::u16string_view part = rest.substr(0, sep);
    if (part.empty() || part == u"." || part == u"..") return false;
    if (sep == std::u16string_view::npos) break;
    rest.remove_prefix(sep + 1);
    if (rest.empty()) return false;
  }
  return true;
}

}  // namespace

std::optional<std::u16string> verbatim_path(std::u16string_view full) {
  constexpr std::u16string_view VERBATIM = u"\\\\?\\";
  if (full.starts_with(VERBATIM)) return std::u16string(full);
  if (full.size() >= 3 && is_ascii_alpha(full[0]) && full[1] == u':' && full[2] == u'\\') {
    if (!normalised_components(full.substr(3))) return std::nullopt;
    return std::u16string(VERBATIM) + std::u16string(full);
  }
  if (full.starts_with(u"\\\\")) {
    // A server and a share, both real names: `\\.\` and `\\?\` are no servers.
    const std::u16string_view unc = full.substr(2);
    const std::size_t server_end = unc.find(u'\\');
    if (server_end == std::u16string_view::npos) return std::nullopt;
    const std::u16string_view server = unc.substr(0, server_end);
    if (server == u"." || server == u"?") return std::nullopt;
    const std::u16string_view after_server = unc.substr(server_end + 1);
    const std::size_t share_end = after_server.find(u'\\');
    if (share_end == 0 || after_server.empty()) return std::nullopt;
    if (!normalised_components(unc)) return std::nullopt;
    return std::u16string(VERBATIM) + u"UNC\\" + std::u16string(unc);
  }
  return std::nullopt;
}

}  // namespace korvalin
