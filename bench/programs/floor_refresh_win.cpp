// floor_refresh.exe <folder>
//
// The least a refresh has to do: read every file under <folder> (sub-folders included) and
// compute its MD5 digest. Nothing is compared or written. Exit status 0, or 2 with one line
// on standard error when the folder cannot be listed or a file cannot be read.
#include <windows.h>

#include <memory>
#include <string>

#include "floor_win.h"

using namespace korvalin;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::vector<std::wstring> args = bench::program_arguments();
  if (args.size() != 1) return bench::fail("usage: floor_refresh <folder>");
  std::wstring folder = args[0];
  while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bench::DIGEST_CHUNK]);
  if (!bench::digest_tree(folder, buffer.get())) return bench::fail("floor_refresh: cannot read the folder");
  return 0;
}
