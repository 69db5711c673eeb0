// The launcher's process exit statuses.
#pragma once

namespace korvalin {

enum LauncherStatus : int {
  LAUNCHER_DONE = 0,              // the program was started, or nothing was to be started
  LAUNCHER_PACKAGE_UNUSABLE = 1,  // "Error: ..." on standard error, nothing written
  LAUNCHER_FATAL = 3,             // a failure nothing handles (memory, a thread), after one line
};

}  // namespace korvalin
