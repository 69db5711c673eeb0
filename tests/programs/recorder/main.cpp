// recorder.exe: a console-less test program that writes down how it was started.
//
// On start it writes "recorder stdout\n" to its standard output and "recorder stderr\n" to
// its standard error (so a test can see whether it shares a parent's streams), then writes
// record.txt beside its own executable, UTF-8, one item per line, each line a key and
// values separated by single spaces. Texts are written as "x" followed by the lower-case
// hex digits of their UTF-8 bytes ("x" alone is the empty text), so blanks, quotes and line
// breaks stay visible and parsable:
//
//   cmdline x<hex>                    the raw command line (GetCommandLineW)
//   argc <n>                          CommandLineToArgvW's count
//   arg <i> x<hex>                    one line per element, i from 0
//   env SET_FOREGROUND_WINDOW x<hex>  or "... unset"
//   env KORVALIN_APPNAME x<hex>       or "... unset"
//   handle stdin <kind> <write>       kind: null, file, pipe, nul, console, char, unknown;
//   handle stdout <kind> <write>      write: ok or failed, the outcome of the line written
//   handle stderr <kind> <write>      above (always "-" for stdin, nothing is written there)
//   end
//
// The file is written as record.tmp and then renamed, so a reader that sees record.txt sees
// all of it. Then, so a test can tell that the program was still running after its parent
// ended, it can hold on and finally create finished.txt beside itself: when
// RECORDER_RELEASE names a file, until that file exists (at most 120 s); when
// RECORDER_SLEEP_MS holds a number, for that many milliseconds.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>

#include "common/utf.h"

namespace {

std::wstring own_folder() {
  std::wstring buf(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n < buf.size() ? n : 0);
  const std::size_t slash = buf.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : buf.substr(0, slash + 1);
}

std::string hex_text(std::wstring_view w) {
  const std::string utf8 =
      korvalin::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
  static const char digits[] = "0123456789abcdef";
  std::string out = "x";
  for (unsigned char c : utf8) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string env_value(const wchar_t* name) {
  std::wstring buf(32768, L'\0');
  ::SetLastError(0);
  const DWORD n = ::GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return "unset";
  buf.resize(n < buf.size() ? n : 0);
  return hex_text(buf);
}

// FileFsDeviceInformation of NtQueryVolumeInformationFile tells the null device apart from a
// console or another character device.
bool is_null_device(HANDLE h) {
  struct IoStatus {
    union {
      LONG status;
      void* pointer;
    };
    ULONG_PTR information;
  };
  struct DeviceInfo {
    ULONG device_type;
    ULONG characteristics;
  };
  using Query = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryVolumeInformationFile")));
  if (query == nullptr) return false;
  IoStatus io{};
  DeviceInfo info{};
  constexpr int kFileFsDeviceInformation = 4;
  constexpr ULONG kFileDeviceNull = 0x15;
  if (query(h, &io, &info, sizeof info, kFileFsDeviceInformation) < 0) return false;
  return info.device_type == kFileDeviceNull;
}

std::string handle_kind(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "null";
  switch (::GetFileType(h)) {
    case FILE_TYPE_DISK:
      return "file";
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_CHAR: {
      if (is_null_device(h)) return "nul";
      DWORD mode = 0;
      return ::GetConsoleMode(h, &mode) ? "console" : "char";
    }
    default:
      return "unknown";
  }
}

std::string write_line(HANDLE h, std::string_view text) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "failed";
  DWORD written = 0;
  const bool ok = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  return ok ? "ok" : "failed";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  const std::string out_kind = handle_kind(out);
  const std::string err_kind = handle_kind(err);
  const std::string out_write = write_line(out, "recorder stdout\n");
  const std::string err_write = write_line(err, "recorder stderr\n");

  const wchar_t* raw = ::GetCommandLineW();
  std::string record = "cmdline " + hex_text(raw != nullptr ? raw : L"") + "\n";
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(raw != nullptr ? raw : L"", &argc);
  if (argv == nullptr) argc = 0;
  record += "argc " + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) record += "arg " + std::to_string(i) + " " + hex_text(argv[i]) + "\n";
  if (argv != nullptr) ::LocalFree(argv);
  record += "env SET_FOREGROUND_WINDOW " + env_value(L"SET_FOREGROUND_WINDOW") + "\n";
  record += "env KORVALIN_APPNAME " + env_value(L"KORVALIN_APPNAME") + "\n";
  record += "handle stdin " + handle_kind(in) + " -\n";
  record += "handle stdout " + out_kind + " " + out_write + "\n";
  record += "handle stderr " + err_kind + " " + err_write + "\n";
  record += "end\n";

  const std::wstring folder = own_folder();
  const std::wstring tmp = folder + L"record.tmp";
  const HANDLE file = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
                  written == record.size();
  ::CloseHandle(file);
  if (!ok || !::MoveFileExW(tmp.c_str(), (folder + L"record.txt").c_str(), MOVEFILE_REPLACE_EXISTING)) return 3;

  // The file to wait for, or none when the variable is unset or longer than the buffer.
  std::wstring release(32768, L'\0');
  const DWORD release_n = ::GetEnvironmentVariableW(L"RECORDER_RELEASE", release.data(), 32768);
  release.resize(release_n < 32768 ? release_n : 0);
  wchar_t sleep_ms[32] = {};
  const bool sleep = ::GetEnvironmentVariableW(L"RECORDER_SLEEP_MS", sleep_ms, 32) > 0 && sleep_ms[0] >= L'0' &&
                     sleep_ms[0] <= L'9';
  if (!release.empty() || sleep) {
    if (!release.empty()) {
      for (int i = 0; i < 2400 && ::GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(50);
    } else {
      ::Sleep(static_cast<DWORD>(_wtoi(sleep_ms)));
    }
    const HANDLE done = ::CreateFileW((folder + L"finished.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (done != INVALID_HANDLE_VALUE) ::CloseHandle(done);
  }
  return 0;
}
