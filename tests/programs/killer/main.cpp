// killer.exe <trigger> <program> [arguments...]: starts <program> with the arguments
// (quoted as the C runtime splits them), sharing this process's standard streams, and ends
// it with TerminateProcess when the trigger fires. Every trigger is a state the program
// reaches, polled about every millisecond, never a time:
//
//   exists:<path>          as soon as <path> exists
//   missing:<path>         as soon as <path> no longer exists
//   grown:<bytes>:<path>   as soon as <path>, seen missing or shorter than <bytes> since the
//                          start, holds at least <bytes> bytes: a file caught while it is
//                          written (anew); "grown:0:" fires when a file that went comes back
//   lines:<count>:<path>   as soon as the file <path> holds at least <count> line breaks:
//                          with the program's output in that file, a point in its progress
//   never                  not at all: the program runs to its end
//
// Then waits until the program has ended and prints one line to standard output:
// "killed <ms>" when it was ended here, or "exited <status> <ms>" when it ended on its
// own first (<ms> counted from its start). Exit status 0, or 2 on a bad trigger or a
// program that cannot be started (with a line on standard error).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "common/utf.h"
#include "launcher/child_process.h"

namespace {

constexpr UINT KILLED_STATUS = 99;

enum class Trigger { exists, missing, grown, lines, never };

// A parsed trigger and what polling it has seen so far.
struct Condition {
  Trigger kind = Trigger::never;
  std::wstring path;
  ULONGLONG amount = 0;         // bytes for grown, line breaks for lines
  bool seen_short = false;      // grown: the file was missing or shorter at some poll
  korvalin::UniqueFile output;  // lines: the file, once it could be opened
  ULONGLONG line_breaks = 0;    // lines: counted so far, up to the read position
};

std::optional<ULONGLONG> file_size(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Reads what was added to the file since the last call and counts its line breaks. The
// file stays shared for every kind of access, so the program writing it notices nothing.
void count_new_line_breaks(Condition& c) {
  if (!c.output) {
    c.output.reset(::CreateFileW(c.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!c.output) return;
  }
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(c.output.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    for (DWORD i = 0; i < got; ++i) c.line_breaks += buffer[i] == '\n';
  }
}

bool fires(Condition& c) {
  switch (c.kind) {
    case Trigger::exists:
      return file_size(c.path).has_value();
    case Trigger::missing:
      return !file_size(c.path).has_value();
    case Trigger::grown: {
      const std::optional<ULONGLONG> size = file_size(c.path);
      if (!size || *size < c.amount) {
        c.seen_short = true;
        return false;
      }
      return c.seen_short;
    }
    case Trigger::lines:
      count_new_line_breaks(c);
      return c.line_breaks >= c.amount;
    case Trigger::never:
      return false;
  }
  return false;
}

// "<count>:<path>" into the condition; false when the count is missing.
bool parse_amount_and_path(const std::wstring& text, Condition& c) {
  const std::size_t colon = text.find(L':');
  if (colon == 0 || colon == std::wstring::npos || text.find_first_not_of(L"0123456789") != colon) return false;
  c.amount = std::wcstoull(text.c_str(), nullptr, 10);
  c.path = text.substr(colon + 1);
  return !c.path.empty();
}

std::optional<Condition> parse_trigger(const std::wstring& text) {
  Condition c;
  if (text.starts_with(L"exists:")) {
    c.kind = Trigger::exists;
    c.path = text.substr(7);
  } else if (text.starts_with(L"missing:")) {
    c.kind = Trigger::missing;
    c.path = text.substr(8);
  } else if (text.starts_with(L"grown:")) {
    c.kind = Trigger::grown;
    if (!parse_amount_and_path(text.substr(6), c)) return std::nullopt;
  } else if (text.starts_with(L"lines:")) {
    c.kind = Trigger::lines;
    if (!parse_amount_and_path(text.substr(6), c)) return std::nullopt;
  } else if (text != L"never") {
    return std::nullopt;
  }
  if (c.kind != Trigger::never && c.path.empty()) return std::nullopt;
  return c;
}

void write_line(const std::string& line) {
  DWORD written = 0;
  const std::string text = line + "\n";
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int usage(const char* why) {
  std::fprintf(stderr, "killer: %s\n", why);
  return 2;
}

// An inheritable copy of a standard handle, or null when there is none.
HANDLE inheritable(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3)
    return usage("usage: killer <exists:PATH|missing:PATH|grown:BYTES:PATH|lines:COUNT:PATH|never> <program> [arguments...]");
  std::optional<Condition> trigger = parse_trigger(argv[1]);
  if (!trigger) return usage("unknown trigger");

  std::vector<std::string> arguments;
  for (int i = 3; i < argc; ++i)
    arguments.push_back(korvalin::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]))));
  std::u16string line = korvalin::child_command_line(reinterpret_cast<const char16_t*>(argv[2]), arguments);
  std::wstring command(line.begin(), line.end());

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(argv[2], command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    if (h) ::CloseHandle(h);
  if (!started) return usage("cannot start the program");
  ::CloseHandle(process.hThread);
  const ULONGLONG start = ::GetTickCount64();

  // The program's own end is checked first, so a trigger that would fire only after the
  // program ended reports "exited".
  bool fire = false;
  if (trigger->kind == Trigger::never) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
  } else {
    while (::WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
      if (fires(*trigger)) {
        fire = true;
        break;
      }
    }
  }
  // TerminateProcess fails on a process that has already ended: then it ended on its own.
  const bool killed = fire && ::TerminateProcess(process.hProcess, KILLED_STATUS);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  const ULONGLONG elapsed = ::GetTickCount64() - start;
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hProcess);
  write_line(killed ? "killed " + std::to_string(elapsed)
                    : "exited " + std::to_string(status) + " " + std::to_string(elapsed));
  return 0;
}
