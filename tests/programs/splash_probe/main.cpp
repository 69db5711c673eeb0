// A test program around the splash window, for end-to-end tests under Wine.
//
//   splash-probe show <ms>       runs the splash on a thread of its own for <ms>, then exits
//                                (like a launcher that installs for that long)
//   splash-probe watch <cmd...>  starts <cmd> and watches it until it exits: prints when
//                                the splash window first shows, its rectangle, when the
//                                spinner first shows a frame, when the window is destroyed
//                                (the process's own end destroys it too), and the exit code
//   splash-probe close           posts WM_CLOSE to the splash window and reports whether it
//                                was hidden, whether the thread that made it ended, whether
//                                the window was destroyed and whether its process still runs
//
// Report lines start with "probe: " so they can be told from a launcher's own output.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "ui/splash_win.h"

namespace {

constexpr wchar_t SPLASH_TITLE[] = L"New Window";
constexpr wchar_t SPLASH_CLASS[] = L"KorvalinSplashWindow";

void report(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::string text = std::string("probe: ") + line + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

DWORD WINAPI splash_thread(void*) {
  korvalin::run_splash_window();
  return 0;
}

HWND find_splash() { return ::FindWindowW(SPLASH_CLASS, SPLASH_TITLE); }

// The spinner: the 32 x 32 control whose top-left corner is at (65, 33) in the window.
struct FindSpinner {
  HWND window;
  HWND found = nullptr;
};
BOOL CALLBACK find_spinner_child(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<FindSpinner*>(param);
  RECT r{};
  ::GetWindowRect(child, &r);
  POINT origin{0, 0};
  ::ClientToScreen(search->window, &origin);
  if (r.right - r.left == 32 && r.bottom - r.top == 32 && r.left - origin.x == 65 && r.top - origin.y == 33) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}
HWND find_spinner(HWND window) {
  FindSpinner search{window};
  ::EnumChildWindows(window, &find_spinner_child, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

double now_ms() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

int show(DWORD ms) {
  HANDLE thread = ::CreateThread(nullptr, 0, &splash_thread, nullptr, 0, nullptr);
  if (thread == nullptr) return 2;
  ::CloseHandle(thread);
  ::Sleep(ms);
  return 0;
}

int watch(const wchar_t* command_line) {
  std::wstring line = command_line;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const double start = now_ms();
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    report("cannot start the command (error %lu)", ::GetLastError());
    return 2;
  }
  ::CloseHandle(pi.hThread);
  HWND window = nullptr;
  bool framed = false;
  bool gone = false;
  while (::WaitForSingleObject(pi.hProcess, 1) == WAIT_TIMEOUT) {
    if (window == nullptr) {
      const HWND found = find_splash();
      DWORD owner = 0;
      if (found == nullptr || (::GetWindowThreadProcessId(found, &owner), owner != pi.dwProcessId) ||
          !::IsWindowVisible(found)) {
        continue;
      }
      window = found;
      RECT r{};
      ::GetWindowRect(window, &r);
      report("window shown after %.0f ms", now_ms() - start);
      report("window rect %ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    if (!gone && !::IsWindow(window)) {
      gone = true;
      report("window destroyed after %.0f ms", now_ms() - start);
    }
    if (!gone && !framed) {
      const HWND spinner = find_spinner(window);
      DWORD_PTR image = 0;
      if (spinner != nullptr &&
          ::SendMessageTimeoutW(spinner, STM_GETIMAGE, IMAGE_BITMAP, 0, SMTO_ABORTIFHUNG, 200, &image) && image != 0) {
        framed = true;
        report("first frame after %.0f ms", now_ms() - start);
      }
    }
  }
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  if (window == nullptr) report("no window");
  report("exit %lu after %.0f ms", code, now_ms() - start);
  return 0;
}

// Closes the splash as another program would, then reports what became of the window,
// of the thread that made it, and of its process.
int close_splash() {
  const HWND window = find_splash();
  if (window == nullptr) {
    report("no window");
    return 1;
  }
  DWORD pid = 0;
  const DWORD tid = ::GetWindowThreadProcessId(window, &pid);
  HANDLE thread = ::OpenThread(SYNCHRONIZE, FALSE, tid);
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (thread == nullptr || process == nullptr) {
    report("cannot open the splash thread or its process (error %lu)", ::GetLastError());
    return 1;
  }
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  bool hidden = false;
  for (int i = 0; i < 5000 && !hidden; ++i) {
    hidden = !::IsWindow(window) || !::IsWindowVisible(window);
    if (!hidden) ::Sleep(1);
  }
  report(hidden ? "hidden" : "still visible");
  const bool ended = ::WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
  report(ended ? "thread ended" : "thread still running");
  report(::IsWindow(window) ? "window not destroyed" : "window destroyed");
  report(::WaitForSingleObject(process, 0) == WAIT_TIMEOUT ? "process still running" : "process ended");
  ::CloseHandle(thread);
  ::CloseHandle(process);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wcscmp(argv[1], L"show") == 0) return show(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  if (argc >= 2 && std::wcscmp(argv[1], L"close") == 0) return close_splash();
  if (argc >= 3 && std::wcscmp(argv[1], L"watch") == 0) {
    // The test commands hold no quotes: quoting arguments with blanks is enough.
    std::wstring command;
    for (int i = 2; i < argc; ++i) {
      const std::wstring arg = argv[i];
      if (!command.empty()) command += L' ';
      command += arg.empty() || arg.find(L' ') != std::wstring::npos ? L"\"" + arg + L"\"" : arg;
    }
    return watch(command.c_str());
  }
  std::fputs("usage: splash-probe show <ms> | watch <command...> | close\n", stderr);
  return 2;
}
