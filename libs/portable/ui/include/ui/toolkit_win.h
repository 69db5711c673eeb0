// A small window toolkit over user32 for the splash: a top-level window class, image
// frames (static controls with a background brush answered by their parent), grid layouts
// that follow their parent's size, event binding, a window timer and the message loop.
// Everything here is used on the thread that created the windows.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "ui/splash_layout.h"

namespace korvalin {

// Initialises the toolkit for the calling thread: common controls (standard and bar
// classes), the top-level window class, and COM as a single-threaded apartment. Common
// controls that cannot be had are passed over; any other failure's text is a splash
// failure line.
Result<void> init_toolkit_for_thread();

// An owned top-level window of the toolkit's class. Its window procedure hides the window
// on WM_CLOSE instead of destroying it. Destroyed (children hidden and detached first)
// when the owner goes.
struct TopWindow {
  HWND hwnd = nullptr;
  TopWindow() = default;
  explicit TopWindow(HWND h) : hwnd(h) {}
  TopWindow(TopWindow&& o) noexcept : hwnd(std::exchange(o.hwnd, nullptr)) {}
  TopWindow& operator=(TopWindow&&) = delete;
  ~TopWindow();
};

// Creates a top-level window with the given client size (turned into a window size with
// AdjustWindowRectEx), position, style and extended style, without a parent.
Result<TopWindow> create_top_window(std::wstring_view text, int client_width, int client_height, int x, int y,
                                    DWORD style, DWORD ex_style);

// An image frame: a static control (SS_BITMAP | SS_NOTIFY | SS_CENTERIMAGE) created at
// (0, 0), whose background and the transparent parts of its bitmap show a solid colour.
// Its parent answers WM_CTLCOLORSTATIC for it, and only for it, with the brush. When the
// owner goes it removes that answer from its parent, deletes the brush and destroys the
// control.
struct ImageFrame {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  HBRUSH brush = nullptr;
  ImageFrame() = default;
  ImageFrame(ImageFrame&& o) noexcept
      : hwnd(std::exchange(o.hwnd, nullptr)), parent(o.parent), brush(std::exchange(o.brush, nullptr)) {}
  ImageFrame& operator=(ImageFrame&&) = delete;
  ~ImageFrame();
};

// Creates an image frame of `width` x `height` in `parent`, with background `colour` and,
// when `bitmap` is not null, that bitmap shown (see set_frame_bitmap; the caller keeps
// ownership of `bitmap`).
Result<ImageFrame> create_image_frame(HWND parent, int width, int height, COLORREF colour, HBITMAP bitmap);

// Shows `bitmap` in `frame` (STM_SETIMAGE with IMAGE_BITMAP) and returns the handle that
// the control gives back: the image it showed before, which for a bitmap with per-pixel
// alpha is the control's own copy. Null when it showed none.
HBITMAP set_frame_bitmap(HWND frame, HBITMAP bitmap);

// A grid layout over a parent window's client area (rule: ui/splash_layout.h). Applied at
// once by attach_grid_layout, and again whenever the parent reports a new size, until the
// layout goes. Not movable: the parent refers to it while attached.
struct GridLayout {
  HWND parent = nullptr;
  GridSpec grid_spec;
  std::vector<HWND> children;
  std::vector<GridCell> cells;
  GridLayout() = default;
  GridLayout(const GridLayout&) = delete;
  GridLayout& operator=(const GridLayout&) = delete;
  ~GridLayout();
};

// Fills `layout` and lays the children out in `parent` now and on every WM_SIZE of it.
void attach_grid_layout(GridLayout& layout, HWND parent, const GridSpec& grid_spec, std::span<const HWND> children,
                        std::span<const GridCell> cells);

// The two events that bound windows raise. A close request carries a flag that the handler
// may clear to keep the window's own close action (hiding the window) from running.
enum class WindowEventKind { tick, close_request };
struct WindowEvent {
  WindowEventKind kind;
  bool close_allowed = true;
};
using EventHandler = std::function<void(WindowEvent&)>;

// A binding of one handler to a window and every window inside it at the time of the
// call: WM_TIMER reaching any of them raises a tick, WM_CLOSE a close request. The handler
// runs inside the window procedure of the window that got the message. Removed from every
// window it was bound to (those that still exist) by unbind_event_handler or when it goes.
struct EventBinding {
  std::unique_ptr<EventHandler> handler;
  std::vector<HWND> windows;
  EventBinding() = default;
  EventBinding(const EventBinding&) = delete;
  EventBinding& operator=(const EventBinding&) = delete;
  ~EventBinding();
};

void bind_event_handler(EventBinding& binding, HWND root, EventHandler handler);
void unbind_event_handler(EventBinding& binding);

// A system timer on a window: `interval_ms` between WM_TIMER messages while active.
// Created inactive; killed when the owner goes.
struct WindowTimer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT interval_ms = 0;
  bool active = false;
  WindowTimer() = default;
  WindowTimer(WindowTimer&& o) noexcept
      : window(o.window), id(o.id), interval_ms(o.interval_ms), active(std::exchange(o.active, false)) {}
  WindowTimer& operator=(WindowTimer&&) = delete;
  ~WindowTimer();
};

WindowTimer create_timer(HWND window, UINT interval_ms);
void start_timer(WindowTimer& timer);
void stop_timer(WindowTimer& timer);

// Ends the thread's message loop: WM_QUIT with wParam 0 and lParam 0 in the thread's queue.
void stop_message_loop();

// GetMessageW for all windows of the thread until WM_QUIT; each message goes through
// IsDialogMessageW of its root window, else TranslateMessage and DispatchMessageW.
void run_message_loop();

}  // namespace korvalin
