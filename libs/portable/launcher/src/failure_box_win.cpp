#include "launcher/failure_box_win.h"

#include <windows.h>

#include "common/text_win.h"

namespace korvalin {

void show_failure_box(std::string_view title, std::string_view text) {
  // The answer is of no use: the box offers only OK.
  (void)::MessageBoxW(nullptr, to_wide(text).c_str(), to_wide(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace korvalin
