#include "launcher/launch_win.h"

#include <windows.h>

#include "common/console_win.h"
#include "common/dll_search_win.h"
#include "common/handle_win.h"
#include "common/os_error_win.h"
#include "common/text_win.h"
#include "launcher/child_process.h"

namespace korvalin {
namespace {

struct EnvironmentStringsTraits {  // GetEnvironmentStringsW: freed with FreeEnvironmentStringsW
  using Handle = wchar_t*;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::FreeEnvironmentStringsW(h); }
};
using UniqueEnvironmentStrings = Unique<EnvironmentStringsTraits>;

struct OsVersion {
  unsigned long major = 0;
  unsigned long minor = 0;
};

// RtlGetVersion reports the real version (GetVersionEx lies to programs without a manifest
// entry for newer systems). It is looked up at run time: mingw's import libraries need not
// carry it, and the lookup cannot fail on any system this runs on, but is checked anyway.
std::optional<OsVersion> query_os_version() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto rtl_get_version = system_function<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
  if (rtl_get_version == nullptr) return std::nullopt;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;  // 276
  if (rtl_get_version(&info) < 0) return std::nullopt;
  return OsVersion{info.dwMajorVersion, info.dwMinorVersion};
}

// The null device, opened inheritable; a null owner when it cannot be opened.
UniqueHandle open_null_device(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const HANDLE h = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// An inheritable duplicate of one of the launcher's standard handles; a null owner when the
// launcher has none (the usual case for a GUI program started from the desktop) or it is
// not a handle that can be duplicated.
UniqueHandle inheritable_std_handle(DWORD which) {
  const HANDLE own = ::GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return UniqueHandle();
  HANDLE dup = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return UniqueHandle();
  return UniqueHandle(dup);
}

}  // namespace

Result<void> launch_installed_program(const std::wstring& program_path, const std::vector<std::string>& user_arguments,
                                      const LaunchPlan& plan, bool splash_shown) {
  const std::vector<std::string> arguments = child_arguments(user_arguments, plan.child_mode);
  write_stdout("executing " + from_wide(program_path) + "\n");

  const std::vector<EnvironmentVariable> changes = child_environment_changes(plan, splash_shown);
  std::u16string command_line = child_command_line(as_u16(program_path), arguments);

  bool is_windows7 = false;
  if (const std::optional<OsVersion> version = query_os_version()) {
    write_stdout("Windows version: " + std::to_string(version->major) + "." + std::to_string(version->minor) + "\n");
    is_windows7 = version->major == 6 && version->minor == 1;
  }
  write_stdout(is_windows7 ? "is windows7: true\n" : "is windows7: false\n");

  // On Windows 7 the child gets the null device instead of the launcher's own streams.
  UniqueHandle std_in = is_windows7 ? open_null_device(GENERIC_READ) : inheritable_std_handle(STD_INPUT_HANDLE);
  UniqueHandle std_out = is_windows7 ? open_null_device(GENERIC_WRITE) : inheritable_std_handle(STD_OUTPUT_HANDLE);
  UniqueHandle std_err = is_windows7 ? open_null_device(GENERIC_WRITE) : inheritable_std_handle(STD_ERROR_HANDLE);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (std_in || std_out || std_err) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = std_in.get();
    startup.hStdOutput = std_out.get();
    startup.hStdError = std_err.get();
  }

  std::u16string environment;
  {
    const UniqueEnvironmentStrings current(::GetEnvironmentStringsW());
    environment = environment_block(reinterpret_cast<const char16_t*>(current.get()), changes);
  }

  PROCESS_INFORMATION info{};
  BOOL created = FALSE;
  DWORD error = ERROR_SUCCESS;
  {
    // The child inherits a DLL directory: it starts with the default search, and the
    // launcher's own is back as soon as the child exists.
    const DefaultDllSearchForChild default_search;
    // CreateProcessW may write into the command line buffer, so it gets a mutable copy.
    created = ::CreateProcessW(program_path.c_str(), reinterpret_cast<wchar_t*>(command_line.data()), nullptr,
                               nullptr, TRUE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                               nullptr, &startup, &info);
    error = created ? ERROR_SUCCESS : ::GetLastError();
  }
  const UniqueHandle process(created ? info.hProcess : nullptr);
  const UniqueHandle thread(created ? info.hThread : nullptr);

  // Only a run that showed the splash hands over the foreground or reports a failure.
  if (splash_shown) {
    if (created) {
      // The result is of no use: the child simply cannot take the foreground when refused.
      ::AllowSetForegroundWindow(::GetProcessId(process.get()));
    } else {
      write_stderr(launch_failure_text(error, system_message(error)) + "\n");
    }
  }
  if (created) return {};
  return system_error(error, os_error_text(error));
}

}  // namespace korvalin
