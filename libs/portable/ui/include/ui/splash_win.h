// The splash window shown during a full install, on a thread of its own.
#pragma once

#include <memory>

namespace korvalin {

// Builds the splash window and runs its message loop until the window gets a close request
// or the process ends. Reports construction failures on standard error; returns nothing.
void run_splash_window();

// The splash state (defined in ui/splash_win.cpp), held by run_splash_window alone.
struct SplashWindow;
struct WindowEvent;

// The splash's event handler, bound to its window and the controls inside it through a
// weak reference: does nothing once the state is released. A tick shows the next frame
// (or reports that there are none); a close request stops the animation and ends the
// message loop, leaving the window to hide itself.
void on_splash_event(const std::weak_ptr<SplashWindow>& splash, WindowEvent& event);

}  // namespace korvalin
