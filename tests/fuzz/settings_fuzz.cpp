// The launcher's settings record: the parser takes any bytes; a record the launcher
// accepts writes back to one that reads as the same settings; the launcher's reading (with the app id
// rule) accepts only what the parser accepts, and only app ids that kvpack's reasons and
// the rule agree on.
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/app_folder.h"
#include "package/launcher_settings.h"

using namespace korvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<LauncherSettings> parsed = parse_launcher_settings(text);
  const Result<LauncherSettings> read = read_launcher_settings(text);
  if (read && !parsed) __builtin_trap();
  if (!read && read.error().text.find('\n') != std::string::npos) __builtin_trap();
  // The rule and its reasons over the whole input as an id, and over a parsed one.
  if (is_app_id(text) != app_id_problem(text).empty()) __builtin_trap();
  if (!parsed) return 0;
  if (!parsed->app_id.empty() && bool(read) != is_app_id(parsed->app_id)) __builtin_trap();
  // A record of a launcher's settings (an app id within the rule's length) writes back; a
  // 4096-byte record whose app id is as long can grow past the limit with the name_modes line.
  if (!read) return 0;
  const std::string written = write_launcher_settings(*parsed);
  const Result<LauncherSettings> again = parse_launcher_settings(written);
  if (!again || !(*again == *parsed)) __builtin_trap();
  return 0;
}
