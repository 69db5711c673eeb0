#include "launcher/update_cleanup_win.h"

#include <windows.h>

#include "common/os_error_win.h"
#include "launcher/update_cleanup.h"

namespace korvalin {

Result<void> schedule_verified_update_cleanup(const Result<std::wstring>& own_path) {
  // The file concerned is always the running module's own, never a name from the command line.
  if (!own_path) return system_error(own_path.error().code, cleanup_failure_line(own_path.error().text));
  // The file stays in place for this run; Windows deletes it at the next restart.
  if (!::MoveFileExW(own_path->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    const DWORD error = ::GetLastError();
    const std::uint32_t hresult = hresult_from_win32(error);
    return system_error(error, cleanup_failure_line(hresult_error_text(hresult, system_message(hresult))));
  }
  return {};
}

}  // namespace korvalin
