// killer.exe <trigger> <program> [arguments...]: starts <program> with the arguments
// (quoted as the C runtime splits them), sharing this process's standard streams, and ends
// it with TerminateProcess when the trigger fires:
//
//   after:<ms>       that many milliseconds after the start
//   exists:<path>    as soon as <path> exists (polled about every millisecond)
//   missing:<path>   as soon as <path> no longer exists
//   never            not at all: the program runs to its end
//
// Then waits until the program has ended and prints one line to standard output:
// "killed <ms>" when it was ended here, or "exited <status> <ms>" when it ended on its
// own first (<ms> counted from its start). Exit status 0, or 2 on a bad trigger or a
// program that cannot be started (with a line on standard error).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/utf.h"
#include "launcher/child_process.h"

namespace {

constexpr UINT KILLED_STATUS = 99;

enum class Trigger { after, exists, missing, never };

bool path_exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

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
  if (argc < 3) return usage("usage: killer <after:MS|exists:PATH|missing:PATH|never> <program> [arguments...]");
  const std::wstring trigger_text = argv[1];
  Trigger trigger;
  std::wstring operand;
  DWORD delay = 0;
  if (trigger_text.starts_with(L"after:")) {
    trigger = Trigger::after;
    delay = static_cast<DWORD>(std::wcstoul(trigger_text.c_str() + 6, nullptr, 10));
  } else if (trigger_text.starts_with(L"exists:")) {
    trigger = Trigger::exists;
    operand = trigger_text.substr(7);
  } else if (trigger_text.starts_with(L"missing:")) {
    trigger = Trigger::missing;
    operand = trigger_text.substr(8);
  } else if (trigger_text == L"never") {
    trigger = Trigger::never;
  } else {
    return usage("unknown trigger");
  }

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

  bool fire = false;
  switch (trigger) {
    case Trigger::after:
      fire = ::WaitForSingleObject(process.hProcess, delay) == WAIT_TIMEOUT;
      break;
    case Trigger::never:
      break;
    case Trigger::exists:
    case Trigger::missing:
      // The program's own end is checked first, so a trigger that would fire only after
      // the program ended reports "exited".
      while (::WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
        if (path_exists(operand) == (trigger == Trigger::exists)) {
          fire = true;
          break;
        }
      }
      break;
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
