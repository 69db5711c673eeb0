// The message box of a run that starts nothing, for a person who started the launcher from
// the desktop and so sees none of its lines: what went wrong and what to do. The texts;
// the box itself is failure_box_win.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "launcher/run_failure.h"

namespace korvalin {

// What the box names, as UTF-8 text; each part is used only by the reasons that name it.
struct FailureFacts {
  RunFailure reason = RunFailure::none;
  std::string folder;         // the install folder (foreign_folder, meta_in_use, unsafe_program_path)
  std::string program;        // unsafe_program_path: the path as stored; program_not_started: the full path
  std::string package_error;  // package_invalid: why no package can be used
  std::string system_error;   // program_not_started: the system's message and code
  std::string log_path;       // korvalin.log when the run's lines were written there, else empty
};

// The box's text: the reason in a sentence or two naming the folder or program, then what
// the person can do, then (when `log_path` is set) where the run's lines are. Every name
// passes through printable(). Empty for RunFailure::none.
std::string failure_box_text(const FailureFacts& facts);

// Whether a run that ended with `reason` shows the box: only for a failure, only when the
// launcher has no standard error to write to, and never when "--silent-install" is among
// `user_arguments` (a silent install is started by a program, not a person).
bool shows_failure_box(RunFailure reason, bool has_stderr, const std::vector<std::string>& user_arguments);

// The box's title: the launcher's file name, or "korvalin" when it is unknown.
std::string failure_box_title(std::string_view launcher_name);

}  // namespace korvalin
