// The message box of a run that starts nothing (texts: launcher/failure_box.h).
#pragma once

#include <string_view>

namespace korvalin {

// Shows `text` in a message box with an error icon, titled `title`, owned by no window,
// and returns once it is closed (at once when no box can be shown, as without a desktop).
void show_failure_box(std::string_view title, std::string_view text);

}  // namespace korvalin
