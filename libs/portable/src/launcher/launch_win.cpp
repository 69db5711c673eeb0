// SCAFFOLD: replaced by the real launch.
#include "launcher/launch_win.h"

namespace korvalin {
void launch_installed_program(const std::wstring&, const std::vector<std::string>&, bool, bool, bool) {}
}  // namespace korvalin
