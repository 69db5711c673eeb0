// The splash window shown during a full install, on a thread of its own.
#pragma once

namespace korvalin {

// Builds the splash window and runs its message loop until the window gets a close request
// or the process ends. Reports construction failures on standard error; returns nothing.
void run_splash_window();

}  // namespace korvalin
