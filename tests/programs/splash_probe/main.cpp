// A test program around the splash window, for end-to-end tests under Wine.
//
//   splash-probe show <ms>       runs the splash on a thread of its own for <ms>, then exits
//                                (like a launcher that installs for that long)
//   splash-probe idle <ms>       keeps a hidden window for <ms>: under Wine, a session whose
//                                last window goes closes its desktop after a moment, and a
//                                program starting just then cannot create windows
//   splash-probe watch <cmd...>  starts <cmd> and watches it until it exits: prints when
//                                the splash window first shows, its rectangle (again each
//                                time it changes: the window shows before it is centred),
//                                when the spinner first shows a frame, when the window is
//                                destroyed (the process's own end destroys it too), and the
//                                exit code
//   splash-probe resources <exe> prints what the executable's resources declare: the
//                                manifest's DPI settings, supported systems and common controls
//                                version, the icon group's images (each turned into an icon by
//                                the system, and the group loaded as a 32 px icon) and the
//                                version record (fixed part, translation and strings)
//   splash-probe close           posts WM_CLOSE to the splash window and reports whether it
//                                was hidden, whether the thread that made it ended, whether
//                                the window was destroyed and whether its process still runs
//
// Report lines start with "probe: " so they can be told from a launcher's own output.
#include <windows.h>

#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "common/utf.h"
#include "ui/splash_win.h"

#ifndef ACTCTX_FLAG_RESOURCE_NAME_VALID
#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x008
#endif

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

int idle(DWORD ms) {
  const HWND hwnd = ::CreateWindowExW(0, L"STATIC", L"splash-probe idle", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                      ::GetModuleHandleW(nullptr), nullptr);
  if (hwnd == nullptr) return 2;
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
  RECT shown_rect{};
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
      report("window shown after %.0f ms", now_ms() - start);
    }
    if (!gone && !::IsWindow(window)) {
      gone = true;
      report("window destroyed after %.0f ms", now_ms() - start);
    }
    RECT r{};
    if (!gone && ::GetWindowRect(window, &r) && !::EqualRect(&r, &shown_rect)) {
      shown_rect = r;
      report("window rect %ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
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

// The icon group resource: a header and one 14-byte entry per image.
#pragma pack(push, 2)
struct IconGroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// "<width>x<height>" of an icon the system made (and destroys here), or "fails".
std::string icon_size(HICON icon) {
  if (icon == nullptr) return "fails";
  ICONINFO info{};
  std::string out = "fails";
  if (::GetIconInfo(icon, &info)) {
    BITMAP bitmap{};
    // A colour icon has its own colour bitmap; a monochrome one has a mask twice as tall.
    if (info.hbmColor != nullptr && ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
      out = std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight);
    } else if (info.hbmMask != nullptr && ::GetObjectW(info.hbmMask, sizeof bitmap, &bitmap)) {
      out = std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight / 2);
    }
    if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
  }
  ::DestroyIcon(icon);
  return out;
}

int resources(const wchar_t* exe) {
  // The manifest, as the system reads it into an activation context.
  ACTCTXW actctx{};
  actctx.cbSize = sizeof actctx;
  actctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  actctx.lpSource = exe;
  actctx.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE context = ::CreateActCtxW(&actctx);
  if (context == INVALID_HANDLE_VALUE) {
    report("no manifest (error %lu)", ::GetLastError());
  } else {
    using QuerySettings = BOOL(WINAPI*)(DWORD, HANDLE, const wchar_t*, const wchar_t*, wchar_t*, SIZE_T, SIZE_T*);
    const auto query = reinterpret_cast<QuerySettings>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "QueryActCtxSettingsW")));
    const struct {
      const wchar_t* space;
      const wchar_t* name;
    } settings[] = {{L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"},
                    {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"},
                    {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware"}};
    for (const auto& setting : settings) {
      wchar_t value[128] = L"";
      SIZE_T n = 0;
      if (query == nullptr || !query(0, context, setting.space, setting.name, value, 128, &n)) value[0] = 0;
      report("manifest %ls %ls", setting.name, value[0] ? value : L"(none)");
    }
    // Supported systems: the compatibility section's GUIDs.
    BYTE buffer[1024];
    SIZE_T needed = 0;
    if (::QueryActCtxW(0, context, nullptr, 6 /* CompatibilityInformationInActivationContext */, buffer,
                       sizeof buffer, &needed)) {
      // A count, then one element per entry: a GUID, its type (1: an operating system) and,
      // on newer systems, a 64-bit "max version tested", which also aligns the elements to 8
      // bytes; the size tells which layout this is.
      const DWORD count = *reinterpret_cast<DWORD*>(buffer);
      const bool short_elements = needed == sizeof(DWORD) + 20 * count;
      const SIZE_T offset = short_elements ? sizeof(DWORD) : 8;
      const SIZE_T element = short_elements ? 20 : 32;
      for (DWORD i = 0; i < count && offset + (i + 1) * element <= sizeof buffer; ++i) {
        const BYTE* at = buffer + offset + i * element;
        GUID g;
        DWORD type;
        std::memcpy(&g, at, sizeof g);
        std::memcpy(&type, at + sizeof g, sizeof type);
        if (type != 1) continue;
        report("manifest supportedOS {%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3,
               g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
      }
    } else {
      report("manifest compatibility not readable (error %lu)", ::GetLastError());
    }
    // Common controls: which comctl32 the context hands out.
    ULONG_PTR cookie = 0;
    if (::ActivateActCtx(context, &cookie)) {
      HMODULE comctl = ::LoadLibraryW(L"comctl32.dll");
      wchar_t path[MAX_PATH] = L"";
      if (comctl != nullptr) ::GetModuleFileNameW(comctl, path, MAX_PATH);
      for (wchar_t* c = path; *c; ++c) *c = static_cast<wchar_t>(::towlower(*c));
      report("manifest comctl32 %ls", std::wcsstr(path, L"common-controls_6595b64144ccf1df_6.0.") ? L"6.0" : path);
      ::DeactivateActCtx(0, cookie);
    }
    ::ReleaseActCtx(context);
  }

  HMODULE module = ::LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    report("cannot load the executable as data (error %lu)", ::GetLastError());
    return 1;
  }
  if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON)) {
    const auto* group = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
    const WORD count = *reinterpret_cast<const WORD*>(group + 4);
    const auto* entries = reinterpret_cast<const IconGroupEntry*>(group + 6);
    for (WORD i = 0; i < count; ++i) {
      const IconGroupEntry& e = entries[i];
      // Each image: PNG or a DIB, told by its first bytes; then made into an icon by the
      // system, which reports the size it decoded.
      HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(e.id), RT_ICON);
      const auto* bytes = image ? static_cast<const BYTE*>(::LockResource(::LoadResource(module, image))) : nullptr;
      const char* kind = bytes == nullptr ? "missing" : (bytes[0] == 0x89 && bytes[1] == 'P') ? "png" : "dib";
      report("icon %d %d %s %s", e.width == 0 ? 256 : e.width, e.bit_count, kind,
             bytes == nullptr ? "-"
                              : icon_size(::CreateIconFromResourceEx(const_cast<BYTE*>(bytes), ::SizeofResource(module, image),
                                                                     TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR))
                                    .c_str());
    }
    report("icon group loads %s",
           icon_size(static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0))).c_str());
  } else {
    report("no icon group");
  }
  ::FreeLibrary(module);

  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe, &ignored);
  std::string info(size, '\0');
  if (size == 0 || !::GetFileVersionInfoW(exe, 0, size, info.data())) {
    report("no version record");
    return 0;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT n = 0;
  if (::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &n) && fixed != nullptr) {
    report("version fixed %lu.%lu.%lu.%lu", HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
           HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    report("version file %lu.%lu.%lu.%lu", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  }
  DWORD* translation = nullptr;
  if (::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &n) &&
      translation != nullptr && n >= 4) {
    report("version translation %04lx %04lx", LOWORD(*translation), HIWORD(*translation));
  }
  for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileVersion", L"FileDescription", L"CompanyName",
                              L"LegalCopyright", L"OriginalFilename", L"InternalName"}) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    wchar_t* value = nullptr;
    if (::VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &n) && value != nullptr) {
      // UTF-8 here: the C runtime's %ls would turn non-ASCII text into the ANSI code page.
      report("version %ls %s", name, korvalin::utf16_to_utf8(reinterpret_cast<const char16_t*>(value)).c_str());
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wcscmp(argv[1], L"show") == 0) return show(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  if (argc >= 2 && std::wcscmp(argv[1], L"close") == 0) return close_splash();
  if (argc >= 3 && std::wcscmp(argv[1], L"idle") == 0) return idle(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  if (argc >= 3 && std::wcscmp(argv[1], L"resources") == 0) return resources(argv[2]);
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
  std::fputs("usage: splash-probe show <ms> | idle <ms> | watch <command...> | close | resources <exe>\n", stderr);
  return 2;
}
