// SCAFFOLD: the splash returns at once until the window lands.
#include "ui/splash_win.h"

namespace korvalin {
void run_splash_window() {}
}  // namespace korvalin
