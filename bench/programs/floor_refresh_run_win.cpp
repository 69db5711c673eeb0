// floor_refresh_run.exe <folder name> <program>
//
// The least a whole refresh run has to do with the platform calls a run is bound to make:
// ask the system for Local AppData (SHGetKnownFolderPath, shell32 loaded from System32 at
// run time, exactly as the launcher does), read and MD5-digest every file under
// <Local AppData>\<folder name>, then start <folder name>\<program> without waiting for it.
// Nothing is compared, printed or written. Exit status 0, or 2 with one line on standard
// error when a step fails.
#include <windows.h>

#include <memory>
#include <string>

#include "floor_win.h"
#include "installer/install_win.h"

using namespace korvalin;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::vector<std::wstring> args = bench::program_arguments();
  if (args.size() != 2) return bench::fail("usage: floor_refresh_run <folder name> <program>");
  const Result<std::wstring> data_dir = local_app_data();
  if (!data_dir) return bench::fail("floor_refresh_run: no Local AppData");
  const std::wstring folder = *data_dir + L"\\" + args[0];
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bench::DIGEST_CHUNK]);
  if (!bench::digest_tree(folder, buffer.get())) return bench::fail("floor_refresh_run: cannot read the folder");
  if (!bench::start_program(folder + L"\\" + args[1])) return bench::fail("floor_refresh_run: cannot start the program");
  return 0;
}
