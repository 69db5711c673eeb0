/*
 * Prints refusals using explicit lengths, so the views passed in need no terminating null
 * character.
 */
#include <cstdio>

#include "commands/commands.h"

namespace korvalin {

int fail(std::string_view command, std::string_view text) {
  std::fprintf(stderr, "kvpack %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
               static_cast<int>(text.size()), text.data());
  return KVPACK_BAD_INPUT;
}

}  // namespace korvalin
