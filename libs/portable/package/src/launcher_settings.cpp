#include "package/launcher_settings.h"

#include <algorithm>

#include "common/utf.h"

namespace korvalin {

// Written for size as much as for reading: every launcher carries this code, so a fault is
// a fixed text, and the error is made in one place.
Result<LauncherSettings> parse_launcher_settings(std::string_view text) {
  static_assert(LAUNCHER_SETTINGS_SIZE_LIMIT == 4096, "the text below names the limit");
  LauncherSettings settings;
  const char* fault = nullptr;
  if (text.size() > LAUNCHER_SETTINGS_SIZE_LIMIT)
    fault = "larger than 4096 bytes";
  else if (!is_valid_utf8(text))
    fault = "not UTF-8 text";
  else if (!text.starts_with("version = 1\n"))
    fault = "it does not start with \"version = 1\", the only version this launcher knows";
  else
    text.remove_prefix(12);
  bool app_id_seen = false, name_modes_seen = false;
  while (!fault && !text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line(text.data(), lf == std::string_view::npos ? text.size() : lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    const std::size_t separator = std::min(line.find(" = "), line.size());
    const std::string_view key(line.data(), separator);
    const std::string_view value = separator == line.size() ? std::string_view() : line.substr(separator + 3);
    bool control = false;
    for (const char c : line) control |= static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    if (lf == std::string_view::npos) {
      fault = "its last line does not end in LF";
    } else if (control) {
      fault = "a line holds a control character";
    } else if (key == "app_id" && !app_id_seen && !value.empty()) {
      app_id_seen = true;
      settings.app_id = value;
    } else if (key == "name_modes" && !name_modes_seen && (value == "on" || value == "off")) {
      name_modes_seen = true;
      settings.name_modes = value == "on";
    } else {
      // A known key with a bad value, a repeated key or an unknown one: one text for all.
      fault = "a line is not one of version 1's settings (app_id = <id>, name_modes = on|off, each at most once)";
    }
  }
  if (fault) return make_error(ErrorKind::invalid, fault);
  return settings;
}

}  // namespace korvalin
