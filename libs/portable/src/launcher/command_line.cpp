// SCAFFOLD: replaced by the real splitter.
#include "launcher/command_line.h"

#include "common/utf.h"

namespace korvalin {
// The command line is not read: the result holds `own_module_path` in UTF-8 as the program name
// and no user arguments.
ArgumentVector split_command_line(const char16_t*, std::u16string_view own_module_path) {
  return {utf16_to_utf8(own_module_path), {}};
}
RunModes decide_run_modes(const ArgumentVector&) { return {}; }
bool wants_update_cleanup(const ArgumentVector&) { return false; }
bool decide_force_full(const RunModes&, const ArgumentVector&) { return false; }
}  // namespace korvalin
