// phase_probe.exe <package file> <meta file> [launcher arguments...]
//
// Runs the launcher's own steps (package selection, install_package, launch) on a package
// mapped from a file, with the built-in meta text read from a file, and writes to standard
// error how long each step took, so a slow launcher run can be split into its phases:
//
//   startup <ms>   process creation until this program's entry (loader, DLL start-up)
//   select <ms>    select_package on the mapped package
//   install <ms>   install_package (full install or refresh, as the stamps decide)
//   launch <ms>    launch_installed_program
//
// Used by hand when bench/run reports a missed target; not part of the table.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/handle_win.h"
#include "common/text_win.h"
#include "floor_win.h"
#include "installer/install_win.h"
#include "launcher/command_line.h"
#include "launcher/launch_win.h"
#include "package/select_win.h"

using namespace korvalin;

namespace {

double now_ms() {
  LARGE_INTEGER f, t;
  ::QueryPerformanceFrequency(&f);
  ::QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

double filetime_ms(const FILETIME& t) {
  return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
}

// Milliseconds since this process was created, by the system clock.
double since_creation_ms() {
  FILETIME created, ended, kernel, user, now;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user)) return -1;
  ::GetSystemTimeAsFileTime(&now);
  return filetime_ms(now) - filetime_ms(created);
}

struct Mapped {
  UniqueFile file;
  UniqueHandle mapping;
  ByteView bytes;
};

bool map_file(const std::wstring& path, Mapped& m) {
  m.file = UniqueFile(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!m.file || !::GetFileSizeEx(m.file.get(), &size) || size.QuadPart == 0) return false;
  m.mapping = UniqueHandle(::CreateFileMappingW(m.file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  const void* view = m.mapping ? ::MapViewOfFile(m.mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
  if (view == nullptr) return false;
  m.bytes = ByteView(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart));
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const double startup = since_creation_ms();
  const ArgumentVector args = split_command_line(reinterpret_cast<const char16_t*>(::GetCommandLineW()), u"");
  if (args.user_arguments.size() < 2) return bench::fail("usage: phase_probe <package file> <meta file> [args...]");
  Mapped package_file, meta_file;
  if (!map_file(to_wide(args.user_arguments[0]), package_file) || !map_file(to_wide(args.user_arguments[1]), meta_file))
    return bench::fail("phase_probe: cannot map the package or meta file");
  const std::string_view meta(reinterpret_cast<const char*>(meta_file.bytes.data()), meta_file.bytes.size());
  ArgumentVector launcher_args;
  launcher_args.program_name = args.program_name;
  launcher_args.user_arguments.assign(args.user_arguments.begin() + 2, args.user_arguments.end());

  const double t0 = now_ms();
  Result<Package> package = select_package(package_file.bytes);
  if (!package) return bench::fail("phase_probe: " + package.error());
  const double t1 = now_ms();
  const RunModes modes = decide_run_modes(launcher_args);
  bool splash_shown = false;
  const std::optional<std::wstring> program =
      install_package(std::move(*package), decide_force_full(modes, launcher_args),
                      launcher_args.user_arguments.size(), splash_shown, meta);
  const double t2 = now_ms();
  if (program)
    launch_installed_program(*program, launcher_args.user_arguments, modes.install_named, modes.quick_support_named,
                             splash_shown);
  const double t3 = now_ms();
  char text[200];
  std::snprintf(text, sizeof text, "startup %.1f\nselect %.1f\ninstall %.1f\nlaunch %.1f\n", startup, t1 - t0,
                t2 - t1, t3 - t2);
  write_stderr(text);
  return 0;
}
