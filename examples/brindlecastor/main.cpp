// Brindlecastor: the demo application. A small window that lists the arguments it received
// and the two variables the launcher sets for it.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

// Filled once by wWinMain before the window exists; window_proc only reads it, at each WM_PAINT.
std::wstring g_text;

std::wstring variable(const wchar_t* name) {
  wchar_t buf[1024];
  const DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
  if (n == 0) return L"(not set)";
  // On success n leaves out the terminating null, so the longest value that fits has 1023
  // characters. For a longer one the call returns the size it needs, null included: 1024
  // characters give 1025, and buf must not be used.
  if (n >= 1024) return L"(too long)";
  return L"\"" + std::wstring(buf, n) + L"\"";
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      RECT r;
      ::GetClientRect(hwnd, &r);
      ::InflateRect(&r, -12, -12);
      ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
      ::DrawTextW(dc, g_text.c_str(), -1, &r, DT_LEFT | DT_TOP | DT_NOPREFIX | DT_WORDBREAK);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  // argv[0] is the program name, so with argc 3 the heading says 2 and the loop lists [1] and [2].
  g_text = L"Brindlecastor\n\nArguments (" + std::to_wstring(argc > 0 ? argc - 1 : 0) + L"):\n";
  for (int i = 1; i < argc; ++i) g_text += L"  [" + std::to_wstring(i) + L"] \"" + argv[i] + L"\"\n";
  ::LocalFree(argv);
  g_text += L"\nSET_FOREGROUND_WINDOW = " + variable(L"SET_FOREGROUND_WINDOW");
  g_text += L"\nKORVALIN_APPNAME = " + variable(L"KORVALIN_APPNAME") + L"\n";

  if (::GetEnvironmentVariableW(L"SET_FOREGROUND_WINDOW", nullptr, 0) != 0) {
    // The launcher allowed this process to take the foreground.
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // A system colour used as a class background is passed as its index plus one, so that index 0 is
  // not taken for a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"BrindlecastorWindow";
  ::RegisterClassW(&wc);
  HWND hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"Brindlecastor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 520, 300, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return 1;
  ::ShowWindow(hwnd, show);
  ::SetForegroundWindow(hwnd);
  MSG msg;
  // GetMessageW gives 0 for the WM_QUIT that WM_DESTROY leads to and -1 on an error; the
  // comparison ends the loop on both.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
