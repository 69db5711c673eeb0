#include "attach.h"

#include <cstdio>

namespace korvalin {

int run_attach(int, char**) {
  std::fputs("kvpack attach: not implemented yet\n", stderr);
  return 2;
}

int run_detach(int, char**) {
  std::fputs("kvpack detach: not implemented yet\n", stderr);
  return 2;
}

}  // namespace korvalin
