#include "launcher/entry_win.h"

#include <windows.h>

#include "common/console_win.h"
#include "common/module_win.h"
#include "common/text_win.h"
#include "installer/app_folder.h"
#include "installer/files_win.h"
#include "installer/install_win.h"
#include "package/reserved_names.h"
#include "launcher/command_line.h"
#include "launcher/exit_status.h"
#include "launcher/failure_box.h"
#include "launcher/failure_box_win.h"
#include "launcher/launch_win.h"
#include "launcher/run_log.h"
#include "launcher/run_log_win.h"
#include "launcher/update_cleanup_win.h"
#include "package/launcher_settings_win.h"
#include "package/select.h"
#include "package/select_win.h"

namespace korvalin {
namespace {

// The end of a run: its lines go to korvalin.log when the install folder is known to be the
// launcher's, then a run that started nothing shows its message box when it should. The log
// comes first, so it holds the lines while the box is open.
void finish_run(const UtcTime& start, const std::wstring& own_name, const std::vector<std::string>& user_arguments,
                const InstallOutcome& install, FailureFacts facts) {
  const std::string name = from_wide(own_name);
  if (install.folder_is_own) {
    const std::string entry = log_entry(log_header_line(start, name, user_arguments), take_kept_output(), LOG_LIMIT);
    if (write_run_log(install.folder, entry).has_value())
      facts.log_path = from_wide(join_path(install.folder, to_wide(LOG_FILE_NAME)));
  }
  if (!shows_failure_box(facts.reason, has_stderr(), user_arguments)) return;
  facts.folder = from_wide(install.folder);
  show_failure_box(failure_box_title(name), failure_box_text(facts));
}

// The run's reason for an install that gave no program (not no_splash_thread, which ends the
// run as fatal).
RunFailure run_failure(InstallFailure failure) {
  switch (failure) {
    case InstallFailure::no_local_app_data:
      return RunFailure::no_local_app_data;
    case InstallFailure::foreign_folder:
      return RunFailure::foreign_folder;
    case InstallFailure::meta_in_use:
      return RunFailure::meta_in_use;
    case InstallFailure::unsafe_program_path:
      return RunFailure::unsafe_program_path;
    case InstallFailure::none:
    case InstallFailure::no_splash_thread:
      break;
  }
  return RunFailure::none;
}

}  // namespace

int run_launcher(ByteView builtin_package, std::string_view builtin_meta) {
  // Every line of the run is kept from here on, for its log.
  keep_output(LOG_LIMIT);
  const UtcTime start = utc_now();

  // The launcher's own file as the system reports it: its name is the program's
  // KORVALIN_APPNAME and decides the update cleanup, and it stands in for an empty command
  // line. The reason of a failure is kept for the cleanup step, which reports it.
  const Result<std::wstring> own_path = own_module_path();
  const std::wstring own_path_text = own_path.value_or(std::wstring());
  const std::wstring own_name = last_path_component(own_path_text);

  const ArgumentVector args =
      split_command_line(reinterpret_cast<const char16_t*>(::GetCommandLineW()), as_u16(own_path_text));

  // Before the install folder is known nothing is written: a failure shows only its box.
  InstallOutcome install;
  FailureFacts facts;
  // Settings that cannot be read stop the run before anything is written: running with
  // the defaults could install into another application's folder.
  const Result<LauncherSettings> settings = read_launcher_settings(find_settings_resource());
  if (!settings) {
    write_stderr("Error: \"" + settings.error().text + "\"\n");
    facts.reason = RunFailure::package_invalid;
    facts.package_error = settings.error().text;
    finish_run(start, own_name, args.user_arguments, install, std::move(facts));
    return LAUNCHER_PACKAGE_UNUSABLE;
  }
  const RunPlan plan = decide_run_plan(
      args, own_path ? std::optional<std::u16string_view>(as_u16(own_name)) : std::nullopt, settings->name_modes);
  if (plan.update_cleanup)
    if (const Result<void> cleanup = schedule_verified_update_cleanup(own_path); !cleanup)
      write_stderr(cleanup.error().text);

  Result<Package> package = select_package(builtin_package);
  if (!package) {
    write_stderr("Error: \"" + package.error().text + "\"\n");
    facts.reason = RunFailure::package_invalid;
    facts.package_error = package.error().text;
    finish_run(start, own_name, args.user_arguments, install, std::move(facts));
    return LAUNCHER_PACKAGE_UNUSABLE;
  }
  // Checked before the install folder is looked at: a launcher without a program writes
  // nothing.
  if (!carries_application(*package)) {
    write_stderr("Error: \"" + std::string(NO_APPLICATION_ERROR) + "\"\n");
    facts.reason = RunFailure::no_application;
    finish_run(start, own_name, args.user_arguments, install, std::move(facts));
    return LAUNCHER_PACKAGE_UNUSABLE;
  }

  facts.program = package->executable;
  install = install_package(std::move(*package), plan.install, builtin_meta, settings->app_id);
  if (install.failure != InstallFailure::none) {
    write_stderr(install.failure_text + "\n");
    // No file is touched yet and the run cannot go on: no log, no box, the fatal status.
    if (install.failure == InstallFailure::no_splash_thread) return LAUNCHER_FATAL;
    facts.reason = run_failure(install.failure);
    finish_run(start, own_name, args.user_arguments, install, std::move(facts));
    return LAUNCHER_DONE;
  }

  const Result<void> started =
      launch_installed_program(install.program, args.user_arguments, plan.launch, install.splash_shown);
  if (!started) {
    facts.reason = RunFailure::program_not_started;
    facts.program = from_wide(install.program);
    facts.system_error = started.error().text;
  }
  finish_run(start, own_name, args.user_arguments, install, std::move(facts));
  // The splash thread may still be starting up. Everything is written and every handle is
  // closed, so the process ends here without the library clean-up of a normal exit, which
  // could wait on a lock that the ended thread held (under Wine such an exit sometimes
  // stalls until Wine kills the process, with status 137 instead of 0).
  if (install.splash_shown) ::TerminateProcess(::GetCurrentProcess(), LAUNCHER_DONE);
  return LAUNCHER_DONE;
}

}  // namespace korvalin
