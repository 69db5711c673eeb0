#include "launcher/entry_win.h"

#include <windows.h>

#include "common/console_win.h"
#include "common/exit_status.h"
#include "common/module_win.h"
#include "common/text_win.h"
#include "installer/app_folder.h"
#include "installer/install_win.h"
#include "launcher/command_line.h"
#include "launcher/launch_win.h"
#include "launcher/update_cleanup_win.h"
#include "package/launcher_settings_win.h"
#include "package/select.h"
#include "package/select_win.h"

namespace korvalin {

int run_launcher(ByteView builtin_package, std::string_view builtin_meta) {
  // The launcher's own file as the system reports it: its name is the program's
  // KORVALIN_APPNAME and decides the update cleanup, and it stands in for an empty command
  // line. The reason of a failure is kept for the cleanup step, which reports it.
  const std::optional<std::wstring> own_path = own_module_path();
  const DWORD own_path_error = own_path ? ERROR_SUCCESS : ::GetLastError();
  const std::wstring own_path_text = own_path.value_or(std::wstring());
  const std::wstring own_name = last_path_component(own_path_text);

  // Settings that cannot be read stop the run before anything is written: running with
  // the defaults could install into another application's folder.
  const Result<LauncherSettings> settings = read_launcher_settings(find_settings_resource());
  if (!settings) {
    write_stderr("Error: \"" + settings.error() + "\"\n");
    return LAUNCHER_PACKAGE_UNUSABLE;
  }

  const ArgumentVector args =
      split_command_line(reinterpret_cast<const char16_t*>(::GetCommandLineW()), as_u16(own_path_text));
  const RunPlan plan = decide_run_plan(
      args, own_path ? std::optional<std::u16string_view>(as_u16(own_name)) : std::nullopt, settings->name_modes);
  if (plan.update_cleanup) schedule_verified_update_cleanup(own_path, own_path_error);

  Result<Package> package = select_package(builtin_package);
  if (!package) {
    write_stderr("Error: \"" + package.error() + "\"\n");
    return LAUNCHER_PACKAGE_UNUSABLE;
  }
  // Checked before the install folder is looked at: a launcher without a program writes
  // nothing.
  if (!carries_application(*package)) {
    write_stderr("Error: \"" + std::string(NO_APPLICATION_ERROR) + "\"\n");
    return LAUNCHER_PACKAGE_UNUSABLE;
  }

  bool splash_shown = false;
  const std::optional<std::wstring> program =
      install_package(std::move(*package), plan.install, splash_shown, builtin_meta, settings->app_id);
  if (!program) return LAUNCHER_DONE;

  launch_installed_program(*program, args.user_arguments, plan.launch, splash_shown);
  // The splash thread may still be starting up. Everything is written and every handle is
  // closed, so the process ends here without the library clean-up of a normal exit, which
  // could wait on a lock that the ended thread held (under Wine such an exit sometimes
  // stalls until Wine kills the process, with status 137 instead of 0).
  if (splash_shown) ::TerminateProcess(::GetCurrentProcess(), LAUNCHER_DONE);
  return LAUNCHER_DONE;
}

}  // namespace korvalin
