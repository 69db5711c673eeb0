// app_id_problem, apart from the rule itself (app_id.cpp): only kvpack tells why an app
// id is refused, so the launcher does not carry these texts.
#include "common/unicode.h"
#include "common/utf.h"
#include "package/app_id.h"
#include "package/safe_path.h"

namespace korvalin {

std::string_view app_id_problem(std::string_view app_id) {
  static_assert(APP_ID_MAX_BYTES == 128, "the text below names the limit");
  if (app_id.empty()) return "is empty";
  if (app_id.size() > APP_ID_MAX_BYTES) return "is longer than 128 bytes";
  if (!is_valid_utf8(app_id)) return "is not UTF-8 text";
  if (app_id.find_first_of("/\\") != std::string_view::npos) return "holds '/' or '\\': an app id is one folder name";
  for (const char c : app_id)
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
      return "holds a character Windows does not allow in a folder name (a control character or one of < > : \" | ? *)";
  if (trim_white_space(app_id) != app_id || app_id.back() == '.')
    return "begins or ends with a blank, or ends with a dot, which Windows drops from a folder name";
  if (is_reserved_device_name(app_id)) return "is a name Windows keeps for a device (CON, PRN, AUX, NUL, COM1, LPT1, ...)";
  // What is left that the rule refuses: the names the launcher keeps for itself.
  if (!is_app_id(app_id))
    return "is a name the launcher keeps for its own files in the install folder (meta.toml, ~korvalin-*.tmp)";
  return {};
}

}  // namespace korvalin
