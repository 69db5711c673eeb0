#include "launcher/entry_win.h"

#include <windows.h>

#include "common/console_win.h"
#include "common/exit_status.h"
#include "common/module_win.h"
#include "common/text_win.h"
#include "installer/install_win.h"
#include "launcher/command_line.h"
#include "launcher/launch_win.h"
#include "launcher/update_cleanup_win.h"
#include "package/select_win.h"

namespace korvalin {

int run_launcher(ByteView builtin_package, std::string_view builtin_meta) {
  const wchar_t* line = ::GetCommandLineW();
  const bool empty_line = line == nullptr || line[0] == L'\0';
  const std::wstring own_path = empty_line ? own_module_path().value_or(L"") : std::wstring();
  const ArgumentVector args =
      split_command_line(reinterpret_cast<const char16_t*>(line), as_u16(own_path));

  const RunModes modes = decide_run_modes(args);
  if (wants_update_cleanup(args)) schedule_verified_update_cleanup();

  Result<Package> package = select_package(builtin_package);
  if (!package) {
    write_stderr("Error: \"" + package.error() + "\"\n");
    return LAUNCHER_PACKAGE_UNUSABLE;
  }

  const bool force_full = decide_force_full(modes, args);
  bool splash_shown = false;
  const std::optional<std::wstring> program =
      install_package(std::move(*package), force_full, args.user_arguments.size(), splash_shown, builtin_meta);
  if (!program) return LAUNCHER_DONE;

  launch_installed_program(*program, args.user_arguments, modes.install_named, modes.quick_support_named,
                           splash_shown);
  // The splash thread may still be starting up. Everything is written and every handle is
  // closed, so the process ends here without the library clean-up of a normal exit, which
  // could wait on a lock that the ended thread held (under Wine such an exit sometimes
  // stalls until Wine kills the process, with status 137 instead of 0).
  if (splash_shown) ::TerminateProcess(::GetCurrentProcess(), LAUNCHER_DONE);
  return LAUNCHER_DONE;
}

}  // namespace korvalin
