// SCAFFOLD: replaced by the real installer.
#include "installer/install_win.h"

namespace korvalin {
std::optional<std::wstring> install_package(Package, bool, std::size_t, bool&, std::string_view) {
  return std::nullopt;
}
}  // namespace korvalin
