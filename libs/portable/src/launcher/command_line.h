// The launcher's command line: splitting it into an argument vector, and the run modes
// taken from the arguments and from the name the launcher was started under.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvalin {

struct ArgumentVector {
  std::string program_name;                 // first token, quotes removed (UTF-8)
  std::vector<std::string> user_arguments;  // the rest, in order (UTF-8)
};

// Splits a process command line as GetCommandLineW gives it (NUL-terminated, may be null).
// The program name follows the rules Windows uses for it (quotes toggle, no escapes); the
// arguments follow the C runtime's rules (backslash runs before quotes, "" inside quotes).
// When the line is null or empty, the vector holds `own_module_path` alone. Unpaired
// surrogates become U+FFFD.
ArgumentVector split_command_line(const char16_t* command_line, std::u16string_view own_module_path);

struct RunModes {
  bool install_named = false;        // no arguments, lower-cased name ends with "install.exe"
  bool quick_support_named = false;  // no arguments, name holds "-qs-", "-qs.exe" or "_qs.exe"
};

RunModes decide_run_modes(const ArgumentVector& args);

// True when the first user argument is exactly "--update".
bool wants_update_cleanup(const ArgumentVector& args);

// True when install-named, or when any user argument is exactly "--silent-install".
bool decide_force_full(const RunModes& modes, const ArgumentVector& args);

}  // namespace korvalin
