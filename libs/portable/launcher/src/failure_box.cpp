/*
 * Builds the title and text of the box that reports a failed run, and decides whether that box
 * appears. The text is a fixed form picked by the failure reason, with its placeholder bytes
 * replaced by facts such as the folder or the system's message. Facts and the launcher name pass
 * through printable() on the way. Nothing here opens a window or keeps state between calls.
 */
#include "launcher/failure_box.h"

#include <algorithm>
#include <iterator>

#include "common/printable.h"

namespace korvalin {
namespace {

// The texts by reason, in RunFailure's order from package_invalid on. A control byte stands
// for a fact, written through printable(): \1 the folder, \2 the program, \3 the package's
// error, \4 the system's message, \5 the log's path. One loop over these costs the launcher
// far less code than building each text from its pieces.
constexpr std::string_view TEXTS[] = {
    // package_invalid
    "This launcher file is damaged: the application it carries cannot be read (\3).\n\n"
    "Download the launcher again.",
    // no_application
    "This launcher carries no application, so there is nothing to start.\n\n"
    "Start the application's own launcher instead. To make one, attach a package:\n"
    "kvpack attach <launcher.exe> <package> -o <out.exe>",
    // no_local_app_data
    "Windows names no Local AppData folder for this user, so the application cannot be "
    "installed.\n\nMake sure the user's Local AppData folder (%LOCALAPPDATA%) exists, then start "
    "the launcher again.",
    // foreign_folder
    "The application was not installed: its folder\n\n\1\n\n"
    "holds files of another program, which the launcher leaves alone.\n\n"
    "If the folder is left over from this application, remove or rename it and start the "
    "launcher again. Otherwise another program's folder has the same name as this "
    "application's.",
    // meta_in_use
    "The application was not installed: another program holds its file\n\n\1\\meta.toml\n\n"
    "open.\n\nClose the program that uses that file, then start the launcher again.",
    // unsafe_program_path
    "The application was not started: its program path\n\n\2\n\nleads outside its folder\n\n"
    "\1\n\nso the launcher refuses to start it.\n\nThis launcher was built wrongly: ask its "
    "publisher for a corrected one.",
    // program_not_started
    "The application's program could not be started:\n\n\2\n\n\4\n\n"
    "If security software removed or blocked the program, restore or allow it. "
    "Otherwise download the launcher again.",
};

// The array order is the code order, so code 1 reads facts_by_code[0], the folder. Only the form's
// bytes are tested, not those of an inserted fact, so a fact cannot trigger a further replacement.
void append_expanded(std::string& text, std::string_view form, const FailureFacts& facts) {
  const std::string* const facts_by_code[] = {&facts.folder, &facts.program, &facts.package_error,
                                              &facts.system_error, &facts.log_path};
  for (const char c : form) {
    if (c >= 1 && c <= 5)
      text += printable(*facts_by_code[c - 1]);
    else
      text.push_back(c);
  }
}

}  // namespace

std::string failure_box_text(const FailureFacts& facts) {
  const auto index = static_cast<std::size_t>(facts.reason);
  // Value 0 has no text and gives an empty string, as does a value beyond the table; value 1 takes
  // TEXTS[0]. A reason added to the enum needs its text at the matching place.
  if (index == 0 || index > std::size(TEXTS)) return {};
  std::string text;
  append_expanded(text, TEXTS[index - 1], facts);
  // finish_run sets the path only after the log was written, so the box does not point to a log
  // that failed.
  if (!facts.log_path.empty()) append_expanded(text, "\n\nThe lines of this run are in\n\n\5", facts);
  return text;
}

bool shows_failure_box(RunFailure reason, bool has_stderr, const std::vector<std::string>& user_arguments) {
  if (reason == RunFailure::none || has_stderr) return false;
  // The option counts at any position, but only as an exact match.
  return std::find(user_arguments.begin(), user_arguments.end(), "--silent-install") == user_arguments.end();
}

std::string failure_box_title(std::string_view launcher_name) {
  return launcher_name.empty() ? std::string("korvalin") : printable(launcher_name);
}

}  // namespace korvalin
