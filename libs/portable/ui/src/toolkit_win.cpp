/*
 * Creates the windows, image frames, layouts and timer, and routes their messages through one hook
 * per window. hook_window subclasses a window on first use and stores a WindowHook in a window
 * property; hook_proc looks it up for each message, answers colours, reapplies layouts or calls
 * the bound handler, then normally passes the message to the original procedure. The hook only
 * refers to brushes, layouts and handlers, so each owner takes its entry out before it goes.
 * init_toolkit_for_thread must come first, because it registers the class that create_top_window
 * uses.
 */
#include "ui/toolkit_win.h"

#include <objbase.h>

#include <algorithm>
#include <string>

#include "ui/splash_failure.h"
#include "ui/system_api_win.h"

namespace korvalin {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"KorvalinSplashWindow";
// Posted by a new top-level window to itself: the toolkit's initialisation notice, which
// nothing here needs to act on.
constexpr UINT WM_TOOLKIT_INITIALIZED = WM_APP + 1;
// Window property holding a window's hook (below).
constexpr wchar_t HOOK_PROPERTY[] = L"KorvalinToolkitHook";

Error init_error(std::string_view message) {
  return make_error(splash_failure_line({SPLASH_INITIALIZATION_ERROR, std::nullopt, message}));
}

// For a hooked window this runs last, called by hook_proc once the bound handler has seen the
// message.
LRESULT CALLBACK top_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      ::PostMessageW(hwnd, WM_TOOLKIT_INITIALIZED, 0, 0);
      return 0;
    case WM_CLOSE:
      ::ShowWindow(hwnd, SW_HIDE);  // hidden, not destroyed: its owner destroys it
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// What the toolkit adds to a window by subclassing it: the colours it answers for its
// image frames, the layouts of its client area, and the event binding.
struct WindowHook {
  // The procedure in place before subclassing; hook_proc forwards to it and puts it back when the
  // window is destroyed.
  WNDPROC original = nullptr;
  // Brushes are borrowed from their ImageFrame, which removes the pair before deleting the brush.
  std::vector<std::pair<HWND, HBRUSH>> colours;
  // Held by address, so an attached layout must stay where it is until its destructor removes it.
  std::vector<const GridLayout*> layouts;
  const EventHandler* handler = nullptr;
};

WindowHook* find_hook(HWND hwnd) { return static_cast<WindowHook*>(::GetPropW(hwnd, HOOK_PROPERTY)); }

void apply_layout(const GridLayout& layout) {
  RECT client{};
  if (!::GetClientRect(layout.parent, &client)) return;
  const auto placed = grid_layout(layout.grid_spec, client.right - client.left, client.bottom - client.top, layout.cells);
  if (!placed) return;
  HWND previous = nullptr;
  for (std::size_t i = 0; i < layout.children.size() && i < placed->size(); ++i) {
    const HWND child = layout.children[i];
    const Rect& r = (*placed)[i];
    // Changing the size sends WM_SIZE to the child before the call returns, so a child that is
    // itself the parent of a layout lays out its own children within this step.
    constexpr UINT quiet = SWP_NOACTIVATE | SWP_NOZORDER;
    ::SetWindowPos(child, nullptr, r.x, r.y, 0, 0, quiet | SWP_NOSIZE);
    ::SetWindowPos(child, nullptr, 0, 0, r.width, r.height, quiet | SWP_NOMOVE | SWP_NOCOPYBITS);
    // The first child goes to the top, each next one directly below the one before.
    ::SetWindowPos(child, previous == nullptr ? HWND_TOP : previous, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = child;
  }
}

LRESULT CALLBACK hook_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  WindowHook* hook = find_hook(hwnd);
  if (hook == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  // Copied out because the WM_NCDESTROY case deletes the hook before the final call below.
  const WNDPROC original = hook->original;
  switch (msg) {
    case WM_CTLCOLORSTATIC:
      for (const auto& [child, brush] : hook->colours) {
        // Returning here skips the original procedure; a static control that is not listed falls
        // through to it and keeps its default colours.
        if (child == reinterpret_cast<HWND>(lparam)) return reinterpret_cast<LRESULT>(brush);
      }
      break;
    case WM_SIZE:
      for (const GridLayout* layout : hook->layouts) apply_layout(*layout);
      break;
    case WM_TIMER:
      if (hook->handler != nullptr) {
        WindowEvent event{WindowEventKind::tick};
        (*hook->handler)(event);
      }
      break;
    case WM_CLOSE:
      if (hook->handler != nullptr) {
        WindowEvent event{WindowEventKind::close_request};
        (*hook->handler)(event);
        // Stopping here keeps the message from top_window_proc, so the window is not hidden.
        if (!event.close_allowed) return 0;
      }
      break;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
      ::RemovePropW(hwnd, HOOK_PROPERTY);
      delete hook;
      break;
    default:
      break;
  }
  return ::CallWindowProcW(original, hwnd, msg, wparam, lparam);
}

// The hook of `hwnd`, subclassing the window on first use. Null when that fails.
WindowHook* hook_window(HWND hwnd) {
  // Colours, layouts and the handler of one window share a single hook; subclassing twice would
  // make hook_proc its own original.
  if (WindowHook* hook = find_hook(hwnd)) return hook;
  auto hook = std::make_unique<WindowHook>();
  // The property is set before the procedure is swapped, because hook_proc depends on it to find
  // the hook and the original procedure.
  if (!::SetPropW(hwnd, HOOK_PROPERTY, hook.get())) return nullptr;
  hook->original = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&hook_proc)));
  if (hook->original == nullptr) {
    ::RemovePropW(hwnd, HOOK_PROPERTY);
    return nullptr;
  }
  // From here the window owns the hook, and WM_NCDESTROY deletes it.
  return hook.release();
}

BOOL CALLBACK collect_child(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

}  // namespace

Result<void> init_toolkit_for_thread() {
  // Nothing in the table of failures covers the common controls: a system without them
  // still has the standard static class.
  static_cast<void>(init_common_controls());

  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (instance == nullptr) return init_error("GetModuleHandleW failed");
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &top_window_proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = WINDOW_CLASS;
  // An existing class is accepted, so a further call in the same process can still succeed.
  if (::RegisterClassExW(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return init_error("System class creation failed");
  }

  const HRESULT hr = ::CoInitialize(nullptr);
  // S_FALSE means that COM was already initialised on this thread in the same mode, which serves
  // as well.
  if (hr != S_OK && hr != S_FALSE) return init_error("CoInitialize failed");
  return {};
}

TopWindow::~TopWindow() {
  if (hwnd == nullptr) return;
  // The children are listed first, since SetParent takes each one out of the sibling chain that
  // GetWindow walks.
  std::vector<HWND> children;
  for (HWND c = ::GetWindow(hwnd, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
  for (HWND c : children) {
    ::ShowWindow(c, SW_HIDE);
    ::SetParent(c, nullptr);
  }
  ::DestroyWindow(hwnd);
}

Result<TopWindow> create_top_window(std::wstring_view text, int client_width, int client_height, int x, int y,
                                    DWORD style, DWORD ex_style) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (instance == nullptr) return init_error("GetModuleHandleW failed");
  // Starts as the wanted client area and grows by whatever frame the styles add; a plain WS_POPUP
  // adds none, so 226 x 98 stays 226 x 98.
  RECT rect{0, 0, client_width, client_height};
  ::AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  // A string_view need not end in a null character, which CreateWindowExW needs.
  const std::wstring title(text);
  const HWND hwnd = ::CreateWindowExW(ex_style, WINDOW_CLASS, title.c_str(), style, x, y, rect.right - rect.left,
                                      rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return init_error("Window creation failed");
  return TopWindow(hwnd);
}

ImageFrame::~ImageFrame() {
  // The parent may already be gone, and its hook with it. The entry is removed before the brush is
  // deleted, so the parent cannot answer with a dead handle.
  if (hwnd != nullptr && ::IsWindow(parent)) {
    if (WindowHook* hook = find_hook(parent)) {
      std::erase_if(hook->colours, [this](const auto& entry) { return entry.first == hwnd; });
    }
  }
  if (brush != nullptr) ::DeleteObject(brush);
  if (hwnd != nullptr) ::DestroyWindow(hwnd);
}

Result<ImageFrame> create_image_frame(HWND parent, int width, int height, COLORREF colour, HBITMAP bitmap) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (instance == nullptr) return init_error("GetModuleHandleW failed");
  // Owns the control and brush as soon as they are set, so an early return releases them.
  ImageFrame frame;
  frame.parent = parent;
  frame.hwnd = ::CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_NOTIFY | SS_CENTERIMAGE,
                                 0, 0, width, height, parent, nullptr, instance, nullptr);
  if (frame.hwnd == nullptr) return init_error("Window creation failed");
  frame.brush = ::CreateSolidBrush(colour);
  // The hook stores the two handles by value, so the entry stays valid when the ImageFrame is
  // moved.
  if (WindowHook* hook = hook_window(parent)) hook->colours.emplace_back(frame.hwnd, frame.brush);
  if (bitmap != nullptr) {
    if (HBITMAP previous = set_frame_bitmap(frame.hwnd, bitmap)) ::DeleteObject(previous);
  }
  return frame;
}

HBITMAP set_frame_bitmap(HWND frame, HBITMAP bitmap) {
  return reinterpret_cast<HBITMAP>(
      ::SendMessageW(frame, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}

GridLayout::~GridLayout() {
  if (parent == nullptr || !::IsWindow(parent)) return;
  if (WindowHook* hook = find_hook(parent)) std::erase(hook->layouts, this);
}

void attach_grid_layout(GridLayout& layout, HWND parent, const GridSpec& grid_spec, std::span<const HWND> children,
                        std::span<const GridCell> cells) {
  layout.parent = parent;
  layout.grid_spec = grid_spec;
  layout.children.assign(children.begin(), children.end());
  layout.cells.assign(cells.begin(), cells.end());
  if (WindowHook* hook = hook_window(parent)) hook->layouts.push_back(&layout);
  // The hook only reacts to later size changes, so the first placement is made here.
  apply_layout(layout);
}

EventBinding::~EventBinding() { unbind_event_handler(*this); }

void bind_event_handler(EventBinding& binding, HWND root, EventHandler handler) {
  unbind_event_handler(binding);
  // The handler lives on the heap because the hooks keep its raw address.
  binding.handler = std::make_unique<EventHandler>(std::move(handler));
  // The root comes first, then EnumChildWindows adds its descendants at every depth; windows
  // created later are not bound.
  binding.windows.push_back(root);
  ::EnumChildWindows(root, &collect_child, reinterpret_cast<LPARAM>(&binding.windows));
  for (HWND hwnd : binding.windows) {
    if (WindowHook* hook = hook_window(hwnd)) hook->handler = binding.handler.get();
  }
}

void unbind_event_handler(EventBinding& binding) {
  for (HWND hwnd : binding.windows) {
    if (!::IsWindow(hwnd)) continue;
    WindowHook* hook = find_hook(hwnd);
    // A window since bound to another handler keeps that one. The pointers are cleared before the
    // handler itself is destroyed below.
    if (hook != nullptr && hook->handler == binding.handler.get()) hook->handler = nullptr;
  }
  binding.windows.clear();
  binding.handler.reset();
}

WindowTimer::~WindowTimer() {
  if (active) ::KillTimer(window, id);
}

WindowTimer create_timer(HWND window, UINT interval_ms) {
  WindowTimer timer;
  timer.window = window;
  // Timer ids count per window: a second timer started on the same window with this id would
  // replace the first.
  timer.id = 1;
  timer.interval_ms = interval_ms;
  return timer;
}

void start_timer(WindowTimer& timer) {
  if (timer.active) return;
  // Without a callback the ticks arrive as WM_TIMER, which hook_proc hands to the bound handler.
  // If SetTimer fails, active stays false and there is nothing to kill.
  timer.active = ::SetTimer(timer.window, timer.id, timer.interval_ms, nullptr) != 0;
}

void stop_timer(WindowTimer& timer) {
  if (!timer.active) return;
  ::KillTimer(timer.window, timer.id);
  timer.active = false;
}

// With a null window the message goes to the calling thread's own queue, so this must run on the
// thread whose loop is to end.
void stop_message_loop() { ::PostMessageW(nullptr, WM_QUIT, 0, 0); }

void run_message_loop() {
  MSG msg{};
  // GetMessageW returns 0 for WM_QUIT; -1 is handled like any message.
  while (::GetMessageW(&msg, nullptr, 0, 0) != 0) {
    // A true result means the message has been fully processed, so dispatching it again would
    // deliver it twice.
    if (::IsDialogMessageW(::GetAncestor(msg.hwnd, GA_ROOT), &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

}  // namespace korvalin
