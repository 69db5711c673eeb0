#include "launcher/update_cleanup_win.h"

#include <windows.h>

#include "common/console_win.h"
#include "common/module_win.h"
#include "common/os_error_win.h"
#include "common/text_win.h"
#include "launcher/update_cleanup.h"

namespace korvalin {

void schedule_verified_update_cleanup() {
  // The file concerned is always the running module's own, never a name from the command line.
  const std::optional<std::wstring> path = own_module_path();
  if (!path) {
    const DWORD error = ::GetLastError();
    write_stderr(cleanup_failure_line(os_error_text(error)));
    return;
  }
  const std::wstring name = last_path_component(*path);
  if (name.empty() || !is_verified_update_file_name(as_u16(name))) return;

  // The file stays in place for this run; Windows deletes it at the next restart.
  if (!::MoveFileExW(path->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    const std::uint32_t hresult = hresult_from_win32(::GetLastError());
    write_stderr(cleanup_failure_line(hresult_error_text(hresult, system_message(hresult))));
  }
}

}  // namespace korvalin
