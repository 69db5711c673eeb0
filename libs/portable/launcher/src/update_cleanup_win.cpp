#include "launcher/update_cleanup_win.h"

#include <windows.h>

#include "common/console_win.h"
#include "common/os_error_win.h"
#include "launcher/update_cleanup.h"

namespace korvalin {

void schedule_verified_update_cleanup(const std::optional<std::wstring>& own_path, std::uint32_t path_error) {
  // The file concerned is always the running module's own, never a name from the command line.
  if (!own_path) {
    write_stderr(cleanup_failure_line(os_error_text(path_error)));
    return;
  }
  // The file stays in place for this run; Windows deletes it at the next restart.
  if (!::MoveFileExW(own_path->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    const std::uint32_t hresult = hresult_from_win32(::GetLastError());
    write_stderr(cleanup_failure_line(hresult_error_text(hresult, system_message(hresult))));
  }
}

}  // namespace korvalin
