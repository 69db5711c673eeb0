// The pieces of the installed program's start that need no Windows call: its arguments,
// its command line and its environment block. UTF-16 texts are char16_t.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/run_plan.h"

namespace korvalin {

// The arguments given to the installed program: "--install" alone or "--quick_support"
// alone for those modes, the user's arguments unchanged and in order for the plain one.
std::vector<std::string> child_arguments(const std::vector<std::string>& user_arguments, ChildMode mode);

// Appends `argument` to a command line in the form the C runtime's splitter gives back
// unchanged: enclosed in quotes when empty or holding a space or tab; a quote is written
// \" with the backslashes directly before it doubled; an enclosed argument's trailing
// backslashes are doubled before the closing quote. Never writes "" inside quotes.
void append_child_argument(std::u16string& line, std::u16string_view argument);

// The child's whole command line: the program path in quotes, unescaped, then each
// argument after one space, encoded by append_child_argument. Arguments are UTF-8; an
// invalid sequence (none comes from the splitter) is sent as U+FFFD.
std::u16string child_command_line(std::u16string_view program_path, const std::vector<std::string>& arguments);

// Ordinal comparison of two variable names ignoring case, as Windows compares them
// (CompareStringOrdinal with IgnoreCase): code unit by code unit after upper_code_unit,
// as unsigned numbers, then the shorter name first. Negative, zero or positive.
int compare_names_ignore_case(std::u16string_view a, std::u16string_view b);

struct EnvironmentVariable {
  std::u16string name;
  std::u16string value;
};

// Builds a CREATE_UNICODE_ENVIRONMENT block from `current` (a list of NAME=VALUE strings,
// each NUL-terminated, ended by an empty string, as GetEnvironmentStringsW gives it; may
// be null) and `changes`:
// - an entry needs a '=' after its first character (so "=C:=C:\dir" is kept with the name
//   "=C:"); entries without one are left out;
// - names compare by compare_names_ignore_case; a later entry or change whose name
//   compares equal to a kept one replaces its value and keeps the first name's spelling;
//   other changes are added;
// - the variables are written sorted by that comparison, each as NAME=VALUE and a NUL,
//   then one more NUL. A block with no variable is two NULs, which CreateProcessW accepts.
std::u16string environment_block(const char16_t* current, const std::vector<EnvironmentVariable>& changes);

// The variables the installed program gets on top of the launcher's own, in this order:
// SET_FOREGROUND_WINDOW=1 when the splash was shown, then KORVALIN_APPNAME = the plan's
// app_name (set even when empty). Without the splash SET_FOREGROUND_WINDOW is not touched,
// so an inherited value passes through.
std::vector<EnvironmentVariable> child_environment_changes(const LaunchPlan& plan, bool splash_shown);

// The kind of a Windows error code as the diagnostic line names it: "NotFound" for 2 and
// 3, "PermissionDenied" for 5, and so on; "Uncategorized" for a code outside the table.
std::string_view error_kind_name(std::uint32_t code);

// The diagnostic form of a failed process creation, written on its own line:
//   Os { code: 2, kind: NotFound, message: "The system cannot find the file specified." }
// The message is the system's text (trailing blanks removed) as a quoted string, with
// backslashes, quotes and control characters escaped (\\, \", \n, \r, \t, \u{1b}).
std::string launch_failure_text(std::uint32_t code, std::string_view system_message);

}  // namespace korvalin
