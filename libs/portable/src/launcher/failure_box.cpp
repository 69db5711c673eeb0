/*
 * Turns the facts of a failed run into the wording of a message box, and decides whether one is
 * shown. The text is built in two steps: the reason picks a message, then a log path, when there
 * is one, is added under it. Names and error texts taken from the facts go through `printable`
 * before they are joined in. The functions share no state and open no window themselves.
 */
#include "launcher/failure_box.h"

#include <algorithm>

#include "common/printable.h"

namespace korvalin {
namespace {

// A name on a line of its own, set off by blank lines.
std::string set_off(std::string_view name) { return "\n\n" + printable(name) + "\n\n"; }

}  // namespace

std::string failure_box_text(const FailureFacts& facts) {
  std::string text;
  switch (facts.reason) {
    case RunFailure::none:
      // Returns before the log path is added, so the text stays empty even when a log path is set.
      return {};
    case RunFailure::package_invalid:
      text = "This launcher file is damaged: the application it carries cannot be read (" +
             printable(facts.package_error) + ").\n\nDownload the launcher again.";
      break;
    case RunFailure::no_application:
      text =
          "This launcher carries no application, so there is nothing to start.\n\n"
          "Start the application's own launcher instead. To make one, attach a package:\n"
          "kvpack attach <launcher.exe> <package> -o <out.exe>";
      break;
    case RunFailure::no_local_app_data:
      text =
          "Windows names no Local AppData folder for this user, so the application cannot be "
          "installed.\n\nMake sure the user's Local AppData folder (%LOCALAPPDATA%) exists, then start "
          "the launcher again.";
      break;
    case RunFailure::foreign_folder:
      text = "The application was not installed: its folder" + set_off(facts.folder) +
             "holds files of another program, which the launcher leaves alone.\n\n"
             "If the folder is left over from this application, remove or rename it and start the "
             "launcher again. Otherwise another program's folder has the same name as this "
             "application's.";
      break;
    case RunFailure::meta_in_use:
      // The file name is joined to the folder before `set_off`, so the whole path stands on one
      // line; added afterwards, it would be cut off by the blank lines.
      text = "The application was not installed: another program holds its file" +
             set_off(facts.folder + "\\meta.toml") +
             "open.\n\nClose the program that uses that file, then start the launcher again.";
      break;
    case RunFailure::unsafe_program_path:
      text = "The application was not started: its program path" + set_off(facts.program) +
             "leads outside its folder" + set_off(facts.folder) +
             "so the launcher refuses to start it.\n\nThis launcher was built wrongly: ask its "
             "publisher for a corrected one.";
      break;
    case RunFailure::program_not_started:
      text = "The application's program could not be started:" + set_off(facts.program) +
             printable(facts.system_error) +
             "\n\nIf security software removed or blocked the program, restore or allow it. "
             "Otherwise download the launcher again.";
      break;
  }
  // `set_off` ends in two line feeds, so a text closing with the log path would end in blank
  // lines; the loop below strips them.
  if (!facts.log_path.empty()) text += "\n\nThe lines of this run are in" + set_off(facts.log_path);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A caller with a standard error stream gets no box, whatever the reason.
bool shows_failure_box(RunFailure reason, bool has_stderr, const std::vector<std::string>& user_arguments) {
  if (reason == RunFailure::none || has_stderr) return false;
  // The match is exact and at any position: "--silent-install" as the third argument suppresses
  // the box, "--silent-install=1" does not.
  return std::find(user_arguments.begin(), user_arguments.end(), "--silent-install") == user_arguments.end();
}

std::string failure_box_title(std::string_view launcher_name) {
  return launcher_name.empty() ? std::string("korvalin") : printable(launcher_name);
}

}  // namespace korvalin
