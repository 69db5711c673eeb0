// floor_launch.exe <program>
//
// The least a launch has to do: start <program> without a console window and without
// waiting for it, then exit. Exit status 0, or 2 with one line on standard error when the
// program cannot be started.
#include <windows.h>

#include <string>

#include "floor_win.h"

using namespace korvalin;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::vector<std::wstring> args = bench::program_arguments();
  if (args.size() != 1) return bench::fail("usage: floor_launch <program>");
  if (!bench::start_program(args[0])) return bench::fail("floor_launch: cannot start the program");
  return 0;
}
