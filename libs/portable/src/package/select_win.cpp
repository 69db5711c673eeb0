// SCAFFOLD: the built-in package only, until the resource overlay lands.
#include "package/select_win.h"

namespace korvalin {
Result<Package> select_package(ByteView builtin_package) {
  std::optional<Package> builtin = parse_package(builtin_package);
  if (!builtin) return make_error("bin file is not valid!");
  return std::move(*builtin);
}
}  // namespace korvalin
