// floor_refresh.exe <folder>
//
// The least a refresh has to do: read every file under <folder> (sub-folders included) and
// compute its MD5 digest. Nothing is compared or written. Exit status 0, or 2 with one line
// on standard error when the folder cannot be listed or a file cannot be read.
#include <windows.h>

#include <memory>
#include <string>

#include "floor_win.h"
#include "common/md5.h"

using namespace korvalin;

namespace {

constexpr DWORD CHUNK = 1u << 20;

bool digest_file(const std::wstring& path, std::uint8_t* buffer) {
  UniqueFile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!f) return false;
  Md5 md5;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(f.get(), buffer, CHUNK, &got, nullptr)) return false;
    if (got == 0) break;
    md5.update(buffer, got);
  }
  volatile std::uint8_t sink = md5.finish()[0];  // the digest is the work being measured
  (void)sink;
  return true;
}

// Digests every file below `folder`; false at the first folder or file that cannot be read.
bool digest_tree(const std::wstring& folder, std::uint8_t* buffer) {
  WIN32_FIND_DATAW found;
  UniqueFind find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!find) return false;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    const bool ok = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? digest_tree(path, buffer)
                                                                         : digest_file(path, buffer);
    if (!ok) return false;
  } while (::FindNextFileW(find.get(), &found));
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::vector<std::wstring> args = bench::program_arguments();
  if (args.size() != 1) return bench::fail("usage: floor_refresh <folder>");
  std::wstring folder = args[0];
  while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[CHUNK]);
  if (!digest_tree(folder, buffer.get())) return bench::fail("floor_refresh: cannot read the folder");
  return 0;
}
