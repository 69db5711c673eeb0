// box-watch.exe <std|nostd> <seconds> <file|-> <program> [argument...]: starts <program>
// with the arguments, and with this process's standard handles ("std") or with none at all
// ("nostd": STARTF_USESTDHANDLES with null handles, nothing inherited, as a program started
// from the desktop has). Then, until the program has ended or <seconds> have passed, it
// looks for a dialog window (class "#32770") of that process. For a box it prints
//   box title: <the window's title>
//   box text: <each line of its static control's text, one per line>
// and, unless <file> is "-", "file while the box is open: <size> bytes" or "... missing";
// then it presses OK. Last, "no box" when none came, and "exit status <n>" (or "still
// running" when <seconds> passed). Before all that, a child started the same way (this
// program as "box-watch probe") tells what GetStdHandle(STD_ERROR_HANDLE) gives there:
// "child stderr: absent" or "child stderr: present". Output is UTF-8. Exit status 0 unless
// the usage is wrong or the program cannot be started (2).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One argument as CommandLineToArgvW reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring window_text(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

std::wstring class_name(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

struct Search {
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM param) {
  Search& search = *reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == search.process_id && class_name(window) == L"#32770" && ::IsWindowVisible(window)) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

// The longest text of the dialog's static controls: the message (the icon's has none).
BOOL CALLBACK find_message(HWND child, LPARAM param) {
  std::wstring& message = *reinterpret_cast<std::wstring*>(param);
  if (_wcsicmp(class_name(child).c_str(), L"Static") == 0) {
    const std::wstring text = window_text(child);
    if (text.size() > message.size()) message = text;
  }
  return TRUE;
}

// Starts `command` with the standard handles `mode` names.
bool start(bool with_std, std::wstring command, PROCESS_INFORMATION& info) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (with_std) {
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
      if (h != nullptr && h != INVALID_HANDLE_VALUE) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, with_std ? TRUE : FALSE, 0, nullptr, nullptr,
                          &startup, &info) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"probe") {
    const HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
    return h == nullptr || h == INVALID_HANDLE_VALUE ? 10 : 11;
  }
  if (argc < 5 || (std::wstring(argv[1]) != L"std" && std::wstring(argv[1]) != L"nostd")) {
    std::fputs("usage: box-watch <std|nostd> <seconds> <file|-> <program> [argument...]\n", stderr);
    return 2;
  }
  const bool with_std = std::wstring(argv[1]) == L"std";
  const DWORD limit_ms = static_cast<DWORD>(_wtoi(argv[2])) * 1000;
  const std::wstring file = argv[3];

  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring probe_command;
  append_quoted(probe_command, self);
  probe_command += L" probe";
  PROCESS_INFORMATION probe{};
  if (!start(with_std, probe_command, probe)) {
    std::fprintf(stderr, "box-watch: cannot start the probe (error %lu)\n", ::GetLastError());
    return 2;
  }
  ::WaitForSingleObject(probe.hProcess, limit_ms);
  DWORD probe_status = 0;
  ::GetExitCodeProcess(probe.hProcess, &probe_status);
  ::CloseHandle(probe.hThread);
  ::CloseHandle(probe.hProcess);
  say(probe_status == 10 ? "child stderr: absent" : probe_status == 11 ? "child stderr: present" : "child stderr: unknown");

  std::wstring command;
  for (int i = 4; i < argc; ++i) {
    if (i > 4) command += L' ';
    append_quoted(command, argv[i]);
  }
  PROCESS_INFORMATION info{};
  if (!start(with_std, command, info)) {
    std::fprintf(stderr, "box-watch: cannot start %ls (error %lu)\n", argv[4], ::GetLastError());
    return 2;
  }

  const ULONGLONG deadline = ::GetTickCount64() + limit_ms;
  bool boxed = false;
  // Polls for the box until the process ends: a box is pressed and the watch goes on, so a
  // second box would be reported too.
  while (::WaitForSingleObject(info.hProcess, 50) == WAIT_TIMEOUT && ::GetTickCount64() < deadline) {
    Search search{info.dwProcessId, nullptr};
    ::EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) continue;
    std::wstring message;
    ::EnumChildWindows(search.found, find_message, reinterpret_cast<LPARAM>(&message));
    // A box just made may not hold its text yet.
    if (message.empty()) continue;
    boxed = true;
    say("box title: " + utf8(window_text(search.found)));
    std::string text = utf8(message);
    for (std::size_t at = 0; at <= text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      say("box text: " + line);
      at = end + 1;
    }
    if (file != L"-") {
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data))
        say("file while the box is open: " + std::to_string((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) |
                                                            data.nFileSizeLow) + " bytes");
      else
        say("file while the box is open: missing");
    }
    ::PostMessageW(search.found, WM_COMMAND, IDOK, 0);
    // Until this box has gone, it is not looked at again.
    while (::IsWindow(search.found) && ::GetTickCount64() < deadline) ::Sleep(20);
  }
  if (!boxed) say("no box");
  DWORD status = 0;
  if (::WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0 && ::GetExitCodeProcess(info.hProcess, &status))
    say("exit status " + std::to_string(status));
  else
    say("still running");
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return 0;
}
