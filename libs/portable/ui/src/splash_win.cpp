#include "ui/splash_win.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "common/console_win.h"
#include "ui/splash_failure.h"
#include "ui/splash_images_win.h"
#include "ui/splash_layout.h"
#include "ui/toolkit_win.h"
#include "ui/wic_win.h"

namespace korvalin {

// Every field is used on the splash thread only. The members are released in reverse
// order: the frame bitmaps and the imaging factory first, then the layouts, the timer,
// the image frames (innermost first), and the window last.
struct SplashWindow {
  TopWindow window;
  ImageFrame border_frame;
  ImageFrame panel_frame;
  ImageFrame spinner_frame;
  ImageFrame caption_frame;
  WindowTimer animation_timer;
  GridLayout outer_layout;
  GridLayout panel_layout;
  GridLayout content_layout;
  ComRef<IWICImagingFactory> image_decoder;
  std::size_t frame_index = 0;
  std::vector<UniqueBitmap> frames;

  SplashWindow(TopWindow w, ImageFrame border, ImageFrame panel, ImageFrame spinner, ImageFrame caption,
               WindowTimer timer, ComRef<IWICImagingFactory> decoder)
      : window(std::move(w)),
        border_frame(std::move(border)),
        panel_frame(std::move(panel)),
        spinner_frame(std::move(spinner)),
        caption_frame(std::move(caption)),
        animation_timer(std::move(timer)),
        image_decoder(std::move(decoder)) {}
};

namespace {

constexpr UINT SPINNER_SIZE = 32;
constexpr UINT ANIMATION_INTERVAL_MS = 30;
constexpr COLORREF OUTLINE_COLOUR = RGB(40, 40, 40);
constexpr COLORREF PANEL_COLOUR = RGB(90, 90, 120);

void show_next_frame(SplashWindow& splash) {
  const std::size_t n = splash.frames.size();
  if (n == 0) {
    write_stderr(splash_failure_line({SPLASH_IMAGE_DECODER_ERROR, -1, "no gif images"}));
    return;
  }
  const std::size_t i = splash.frame_index % n;
  const HBITMAP previous = set_frame_bitmap(splash.spinner_frame.hwnd, splash.frames[i].get());
  // The control hands back its copy of the frame shown before. A frame the control did not
  // copy (one without per-pixel alpha) comes back as itself and stays with the list.
  if (previous != nullptr) {
    bool owned = false;
    for (const UniqueBitmap& frame : splash.frames) owned |= frame.get() == previous;
    if (!owned) ::DeleteObject(previous);
  }
  splash.frame_index = (i + 1) % n;
}

// Builds the window and its state (steps up to the binding of the handler are done by the
// caller). The error text is the failure line.
Result<std::shared_ptr<SplashWindow>> build_splash() {
  if (Result<void> ready = init_toolkit_for_thread(); !ready) return ready.error();

  Result<ComRef<IWICImagingFactory>> decoder = create_imaging_factory();
  if (!decoder) return decoder.error();

  Result<TopWindow> window = create_top_window(L"New Window", SPLASH_WIDTH, SPLASH_HEIGHT, SPLASH_FIRST_POSITION.x,
                                               SPLASH_FIRST_POSITION.y, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0);
  if (!window) return window.error();
  const HWND hwnd = window->hwnd;

  // Centre on the full rectangle (taskbar included) of the monitor nearest to the window.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& r = monitor.rcMonitor;
    const Point at = centre_on_monitor({r.left, r.top, r.right, r.bottom}, SPLASH_WIDTH, SPLASH_HEIGHT);
    ::SetWindowPos(hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }

  Result<ImageFrame> border = create_image_frame(hwnd, SPLASH_WIDTH, SPLASH_HEIGHT, OUTLINE_COLOUR, nullptr);
  if (!border) return border.error();
  Result<ImageFrame> panel = create_image_frame(border->hwnd, 0, 0, PANEL_COLOUR, nullptr);
  if (!panel) return panel.error();
  Result<ImageFrame> spinner = create_image_frame(panel->hwnd, SPINNER_SIZE, SPINNER_SIZE, PANEL_COLOUR, nullptr);
  if (!spinner) return spinner.error();
  Result<UniqueBitmap> caption_bitmap = load_bitmap(splash_caption_image());
  if (!caption_bitmap) return caption_bitmap.error();
  // The control keeps a copy of the caption (it has per-pixel alpha); ours goes at once.
  Result<ImageFrame> caption = create_image_frame(panel->hwnd, 0, 0, PANEL_COLOUR, caption_bitmap->get());
  caption_bitmap->reset();
  if (!caption) return caption.error();

  auto splash = std::make_shared<SplashWindow>(std::move(*window), std::move(*border), std::move(*panel),
                                               std::move(*spinner), std::move(*caption),
                                               create_timer(hwnd, ANIMATION_INTERVAL_MS), std::move(*decoder));

  // Each layout finds its parent already sized by the one before.
  const HWND outer_children[] = {splash->border_frame.hwnd};
  attach_grid_layout(splash->outer_layout, hwnd, SPLASH_OUTER_LAYOUT, outer_children, SPLASH_OUTER_CELLS);
  const HWND panel_children[] = {splash->panel_frame.hwnd};
  attach_grid_layout(splash->panel_layout, splash->border_frame.hwnd, SPLASH_PANEL_LAYOUT, panel_children,
                     SPLASH_PANEL_CELLS);
  const HWND content_children[] = {splash->spinner_frame.hwnd, splash->caption_frame.hwnd};
  attach_grid_layout(splash->content_layout, splash->panel_frame.hwnd, SPLASH_CONTENT_LAYOUT, content_children,
                     SPLASH_CONTENT_CELLS);
  return splash;
}

}  // namespace

void on_splash_event(const std::weak_ptr<SplashWindow>& target, WindowEvent& event) {
  const std::shared_ptr<SplashWindow> splash = target.lock();
  if (!splash) return;
  switch (event.kind) {
    case WindowEventKind::tick:
      show_next_frame(*splash);
      break;
    case WindowEventKind::close_request:
      stop_timer(splash->animation_timer);
      stop_message_loop();
      // The close stays allowed: the window procedure hides the window; the teardown
      // destroys it once the loop has ended.
      break;
  }
}

void run_splash_window() {
  Result<std::shared_ptr<SplashWindow>> built = build_splash();
  if (!built) {
    write_stderr(built.error().text);
    return;
  }
  std::shared_ptr<SplashWindow> splash = std::move(*built);

  {
    // Declared after the state, so it is unbound before the state is released, on every path.
    EventBinding binding;
    const std::weak_ptr<SplashWindow> weak = splash;
    bind_event_handler(binding, splash->window.hwnd, [weak](WindowEvent& event) { on_splash_event(weak, event); });

    Result<std::vector<UniqueBitmap>> frames =
        prepare_frames(splash->image_decoder.get(), splash_spinner_image(), SPINNER_SIZE);
    if (!frames) {
      unbind_event_handler(binding);
      splash.reset();
      write_stderr(frames.error().text);
      return;
    }
    splash->frames = std::move(*frames);

    start_timer(splash->animation_timer);
    run_message_loop();
    unbind_event_handler(binding);
  }
  // The last strong reference: everything the state owns is destroyed here.
  splash.reset();
  // COM stays initialised for the thread, which ends right after.
}

}  // namespace korvalin
